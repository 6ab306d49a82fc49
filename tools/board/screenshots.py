"""The README's pictures of the plant board, from a plant of three consoles on the built-in machine:
L1 cutting, L2 whose machine stopped (amber once idle), L3 whose console was killed (red). Taken in
headless Chromium at 1920×1080 and at a phone's size (390×844 CSS pixels, twice as many dots).

  screenshots.py --build <build folder> --out docs/ [--chromedriver /usr/bin/chromedriver]"""

import argparse
import os
import shutil
import tempfile
import time

import plant
from demo import LISTS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    folder = tempfile.mkdtemp(prefix="board-shots-")
    broker = plant.Broker(os.path.join(folder, "broker"), os.path.join(build, "web", "board"))
    consoles = {}
    browser = None
    try:
        broker.start()
        for station, (name, references) in LISTS.items():
            consoles[station] = plant.Console(os.path.join(build, "tests", "record", "record-kill-driver"),
                                              os.path.join(folder, station), station, broker.tcp_port, name=name,
                                              references=references, pieces=60, keepalive=5, demo=True)
            consoles[station].start()
        browser = plant.browser(args.chromedriver)
        plant.open_board(browser, broker, idle=0.25)
        time.sleep(12)
        consoles["L2"].stop_machine()
        time.sleep(8)
        consoles["L3"].kill()
        time.sleep(9)
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(1)
        browser.save_screenshot(os.path.join(args.out, "plant-board.png"))
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
        time.sleep(1.5)
        browser.save_screenshot(os.path.join(args.out, "plant-board-phone.png"))
    finally:
        if browser:
            browser.quit()
        for console in consoles.values():
            console.kill()
        broker.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
