"""The plant board's demo (./run board): a Mosquitto that serves the board, and three consoles on
the built-in machine (stations L1, L2, L3, each with its own settings folder, journal and a cut
list running), offscreen. Prints the board's address and the login, and runs until Ctrl-C.

  demo.py --build <build folder>"""

import argparse
import os
import shutil
import signal
import sys
import time

import plant

LISTS = {
    "L1": ("Linea 1 Manguera", [("MGA-3x2,5-AZ", 250), ("MGA-3x2,5-NG", 400), ("MGA-5x6", 320)]),
    "L2": ("Linea 2 Potencia", [("RZ1-K-1x95", 600), ("RZ1-K-1x120", 450)]),
    "L3": ("Linea 3 Control", [("CTRL-12x1", 180), ("CTRL-7x1,5", 220), ("CTRL-19x1", 150)]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    driver = os.path.join(build, "tests", "record", "record-kill-driver")
    board_dir = os.path.join(build, "web", "board")
    for path in (driver, os.path.join(board_dir, "mqtt.min.js")):
        if not os.path.exists(path):
            sys.exit(f"./run board: {path} is missing (build the targets record-kill-driver and plant-board)")

    folder = os.path.join(build, "demo-board")
    shutil.rmtree(folder, ignore_errors=True)  # a fresh plant each time: new journals, new lists
    os.makedirs(folder)

    # The usual ports, 1883 for MQTT and 9001 for the board, unless something holds them.
    tcp_port, ws_port = 1883, 9001
    taken = [p for p in (tcp_port, ws_port) if plant.port_taken(p)]
    if taken:
        print(f"./run board: port{'s' if len(taken) > 1 else ''} {', '.join(map(str, taken))} "
              f"already taken (another broker?); using free ports instead.")
        tcp_port, ws_port = plant.free_port(), plant.free_port()
    broker = plant.Broker(os.path.join(folder, "broker"), board_dir, tcp_port, ws_port)
    consoles = []

    def stop(*_):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        broker.start()
        for station, (name, references) in LISTS.items():
            console = plant.Console(driver, os.path.join(folder, station), station, broker.tcp_port, name=name,
                                    references=references, pieces=60, keepalive=5, demo=True)
            consoles.append(console)
            console.start()
        url = broker.board_url(host="localhost")
        print(f"""
The plant board:  {url}
  login (for the tab only):  user {plant.BOARD[0]}   password {plant.BOARD[1]}
  broker:  MQTT on 127.0.0.1:{broker.tcp_port}, the board and WebSockets on 127.0.0.1:{broker.ws_port}
           (configuration and log in {broker.folder})
  three consoles on the built-in machine, offscreen: L1, L2, L3 (their folders in {folder})
  e.g. follow L1:  mosquitto_sub -p {broker.tcp_port} -u {plant.PLANT[0]} -P {plant.PLANT[1]} -t 'corvalen/L1/#' -v
Ctrl-C stops the consoles and the broker.""", flush=True)
        while True:
            time.sleep(1)
            for console in consoles:
                if console.process.poll() is not None:
                    print(f"console {console.station_id} ended:\n" + "\n".join(console.output[-10:]), flush=True)
                    consoles.remove(console)
                    break
    except KeyboardInterrupt:
        print("\nstopping the consoles and the broker…", flush=True)
    finally:
        for console in consoles:
            console.close()
        broker.stop()


if __name__ == "__main__":
    main()
