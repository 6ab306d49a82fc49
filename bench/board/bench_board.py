"""The plant board under twenty stations: each publishes its state every 100 ms and a piece every
2 s (payloads a real console published, replayed) and, unless --no-summary, its shift summary
after each piece, the board open in headless Chromium. Every
minute it prints the message -> tile latency (the payload's time to the tile drawn, and the
message's arrival in the page to the tile drawn: median and p99), the page's time to take one
message in, and the page's JS heap (CDP Performance.getMetrics, JSHeapUsedSize) and DOM nodes.

  bench_board [--minutes N] [--stations N] [--no-summary]"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "board"))
import plant  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=3)
    parser.add_argument("--stations", type=int, default=20)
    parser.add_argument("--no-summary", action="store_true",
                        help="no shift summaries: the page keeps the pieces itself (up to its bound)")
    parser.add_argument("--driver", required=True)
    parser.add_argument("--board-dir", required=True)
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="board-bench-")
    broker = plant.Broker(os.path.join(folder, "broker"), args.board_dir)
    browser = replay = None
    try:
        broker.start()
        state, piece = plant.console_templates(broker, args.driver, os.path.join(folder, "molde"))
        browser = plant.browser(args.chromedriver)
        plant.open_board(browser, broker)
        browser.execute_cdp_cmd("Performance.enable", {})
        replay = plant.Replay(broker, state, piece, stations=args.stations, summaries=not args.no_summary)
        replay.start()
        print(f"{args.stations} stations, a state every 100 ms and a piece every 2 s each"
              f"{'' if args.no_summary else ' with its shift summary'} "
              f"({args.stations * (10.5 if args.no_summary else 11):.0f} messages/s), for {args.minutes:g} min")
        print("min  messages  payload->tile ms (median/p99)  arrival->tile ms (median/p99)  "
              "take-in ms (median/p99)  frame ms (p99/max)  JS heap MB  DOM nodes")
        browser.execute_script("window.boardStats.reset()")
        begun = time.monotonic()
        minute = 0
        messages = browser.execute_script("return window.boardStats.snapshot().messages")
        while time.monotonic() - begun < args.minutes * 60:
            minute += 1
            time.sleep(max(0.0, begun + min(minute * 60, args.minutes * 60) - time.monotonic()))
            s = browser.execute_script("return window.boardStats.snapshot()")
            browser.execute_script("window.boardStats.reset()")
            metrics = {m["name"]: m["value"] for m in browser.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
            f = lambda d, k: d.get(k, float("nan"))  # noqa: E731
            print(f"{minute:>3}  {s['messages'] - messages:>8}  "
                  f"{f(s['fromSource'], 'median'):>13.1f} / {f(s['fromSource'], 'p99'):<13.1f}  "
                  f"{f(s['toScreen'], 'median'):>13.1f} / {f(s['toScreen'], 'p99'):<13.1f}  "
                  f"{f(s['handle'], 'median'):>8.2f} / {f(s['handle'], 'p99'):<11.2f}  "
                  f"{f(s['draw'], 'p99'):>6.1f} / {f(s['draw'], 'max'):<9.1f}  "
                  f"{metrics['JSHeapUsedSize'] / 1e6:>10.1f}  {int(metrics['Nodes']):>9} ({s['domNodes']} elements)",
                  flush=True)
            messages = s["messages"]
    finally:
        if replay:
            replay.stop()
        if browser:
            browser.quit()
        broker.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
