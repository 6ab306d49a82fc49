"""The plant board in a real browser (Debian's headless Chromium through chromium-driver), served
by a real Mosquitto the test starts on free ports, following real consoles (the console test
driver on the built-in machine, or on plcsim over a pseudo-terminal).

  board_test.py --driver record-kill-driver --plcsim plcsim --board-dir <build>/web/board
                --chromedriver /usr/bin/chromedriver [unittest names, e.g. BoardTest.test_booking_shows_within_a_second]
"""

import argparse
import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "board"))
import plant  # noqa: E402

ARGS = None


def epoch_ms(iso):
    return datetime.datetime.fromisoformat(iso).timestamp() * 1000.0


TILE_TEXT = """
const tile = document.querySelector('.linea[data-station="' + arguments[0] + '"]');
if (!tile) return null;
const part = (c) => { const e = tile.querySelector('.' + c); return e && !e.hidden ? e.textContent : null; };
return {classes: tile.className, consola: part('l-consola'), info: part('l-consola-info'), plc: part('l-plc'),
        simulacion: part('l-simulacion'), referencia: part('l-referencia'), hechas: part('l-hechas'),
        contador: part('l-contador-valor'), turno: part('l-turno-titulo'), piezas: part('l-turno-piezas'),
        metros: part('l-turno-metros'), fuera: part('l-turno-fuera'), aviso: part('l-aviso'), edad: part('l-edad'),
        desvios: tile.querySelector('.desvio-linea').getAttribute('points')};
"""


class BoardTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="board-test-")
        self.broker = plant.Broker(os.path.join(self.folder, "broker"), ARGS.board_dir)
        self.broker.start()
        self.consoles = []
        self.closers = []
        self.browser = plant.browser(ARGS.chromedriver, ARGS.chromium)

    def tearDown(self):
        failed = any(error for _, error in (self._outcome.result.errors + self._outcome.result.failures)
                     if _ is self)
        try:
            if failed:
                for entry in self.browser.get_log("browser"):
                    print("browser:", entry, file=sys.stderr)
        finally:
            self.browser.quit()
            for close in reversed(self.closers):
                close()
            for console in self.consoles:
                console.kill()
                if failed:
                    print(f"console {console.station_id}:", "\n".join(console.output[-15:]), file=sys.stderr)
            self.broker.stop()
            if failed:
                print("broker log (end):", self.broker.log()[-3000:], file=sys.stderr)
            shutil.rmtree(self.folder, ignore_errors=True)

    def console(self, station_id, **kwargs):
        console = plant.Console(ARGS.driver, os.path.join(self.folder, station_id), station_id,
                                self.broker.tcp_port, **kwargs)
        self.consoles.append(console)
        console.start()
        return console

    def recorder(self, topics):
        recorder = plant.Recorder(self.broker, topics)
        self.closers.append(recorder.close)
        return recorder

    def tile(self, station):
        return self.browser.execute_script(TILE_TEXT, station)

    def wait_tile(self, station, predicate, timeout, what):
        shown = plant.wait_until(lambda: (lambda t: t if t and predicate(t) else None)(self.tile(station)),
                                 timeout, 0.02)
        self.assertTrue(shown, f"{what}: the tile shows {self.tile(station)}")
        return shown

    # ---- A piece booked by a console is on its tile within a second ----
    def test_booking_shows_within_a_second(self):
        recorder = self.recorder([f"{plant.PREFIX}/L1/pieces"])
        self.console("L1")
        plant.open_board(self.browser, self.broker)
        self.wait_tile("L1", lambda t: t["hechas"], 10, "a running row")
        # Every change of the row's count on the page, with the page's clock (ms since 1970).
        self.browser.execute_script("""
            window.seen = [];
            const tile = document.querySelector('.linea[data-station="L1"]');
            const note = () => {
              const ref = tile.querySelector('.l-referencia').textContent, done = tile.querySelector('.l-hechas').textContent;
              const last = window.seen[window.seen.length - 1];
              if (!last || last[1] !== ref || last[2] !== done) window.seen.push([performance.timeOrigin + performance.now(), ref, done]);
            };
            new MutationObserver(note).observe(tile, {subtree: true, childList: true, characterData: true});
        """)
        begun = time.time()
        time.sleep(5)
        seen = self.browser.execute_script("return window.seen")
        pieces = [(arrival, json.loads(payload)) for arrival, _, payload, _ in recorder.taken("/pieces")
                  if arrival > begun + 0.1]
        self.assertGreaterEqual(len(pieces), 5, "the console booked too few pieces to measure")
        from_journal, from_broker = [], []
        for arrival, piece in pieces[:-1]:  # the newest may still be on its way
            shown = [ms for ms, ref, done in seen
                     if ref == piece["reference"] and done.split(" / ")[0] == str(piece["piece"])]
            self.assertTrue(shown, f"piece {piece['reference']} {piece['piece']} never shown; page saw {seen[-10:]}")
            from_journal.append(shown[0] - epoch_ms(piece["time"]))
            from_broker.append(shown[0] - arrival * 1000)
        print(f"booking -> tile: journal time to DOM max {max(from_journal):.0f} ms, median "
              f"{sorted(from_journal)[len(from_journal) // 2]:.0f} ms; MQTT arrival to DOM max "
              f"{max(from_broker):.0f} ms ({len(from_journal)} pieces)")
        self.assertLess(max(from_journal), 1000)
        # The shift's count moved with them.
        tile = self.tile("L1")
        self.assertRegex(tile["piezas"], r"^\d+ piezas$")
        self.assertGreaterEqual(int(tile["piezas"].split()[0]), len(pieces) - 1)

    # ---- A line that stops cutting turns amber; a killed console is SIN CONSOLA, red ----
    def test_idle_line_and_killed_console(self):
        console = self.console("L2")
        keepalive = 2  # the console's [mqtt] keepalive (plant.Console)
        idle_s = 3
        plant.open_board(self.browser, self.broker, idle=idle_s / 60)
        tile = self.wait_tile("L2", lambda t: t["consola"] == "EN LÍNEA", 10, "online")
        self.assertEqual(tile["plc"], "PLC CONECTADO")
        self.assertEqual(tile["simulacion"], "SIMULACIÓN")
        self.assertNotIn("ambar", tile["classes"])

        console.stop_machine()
        stopped = time.time()
        self.wait_tile("L2", lambda t: "ambar" in t["classes"], idle_s + 3, "amber once idle")
        took = time.time() - stopped
        self.assertGreater(took, idle_s - 1.0, "amber before the line was idle for the setting")
        self.assertIn("Sin cortar desde hace", self.tile("L2")["aviso"])

        console.kill()
        killed = time.time()
        tile = self.wait_tile("L2", lambda t: t["consola"] == "SIN CONSOLA", 1.5 * keepalive, "gone")
        print(f"killed console -> SIN CONSOLA in {time.time() - killed:.2f} s (keepalive {keepalive} s)")
        self.assertIn("rojo", tile["classes"])
        self.assertIn("cuando lo supo el tablero", tile["info"])
        self.assertIsNone(tile["simulacion"])

        # A board opened afterwards finds the broker's will, which has no time: it says the time
        # of the newest news it has, the console's retained shift summary, made at its last piece.
        self.browser.refresh()
        tile = self.wait_tile("L2", lambda t: t["consola"] == "SIN CONSOLA", 5, "gone, from the retained will")
        self.assertIn("rojo", tile["classes"])
        shown = re.fullmatch(r"Consola perdida; última noticia a las (\d\d):(\d\d):(\d\d)", tile["info"])
        self.assertTrue(shown, tile["info"])
        seconds = lambda t: (lambda h, m, s: h * 3600 + m * 60 + s)(*time.localtime(t)[3:6])  # noqa: E731
        news = int(shown[1]) * 3600 + int(shown[2]) * 60 + int(shown[3])
        self.assertTrue(seconds(stopped) - idle_s - 5 <= news <= seconds(stopped) + 1,
                        f"the last news {tile['info']} is not the last piece before the machine stopped")

    # ---- A console that hangs keeps its connection open and says nothing: the broker gives its
    # will once 1.5 keep-alives pass without a word. When it does is the broker's (Mosquitto
    # 2.0.11 checks on a clock of whole seconds, and now and then a few seconds late); the board
    # shows the will as it comes ----
    def test_hung_console_is_gone_once_the_broker_gives_its_will(self):
        recorder = self.recorder([f"{plant.PREFIX}/L4/#"])
        console = self.console("L4")
        keepalive = 2  # the console's [mqtt] keepalive (plant.Console)
        plant.open_board(self.browser, self.broker)
        self.wait_tile("L4", lambda t: t["consola"] == "EN LÍNEA", 10, "online")
        console.process.send_signal(signal.SIGSTOP)
        self.closers.append(lambda: console.process.send_signal(signal.SIGCONT))
        frozen = time.time()
        tile = self.wait_tile("L4", lambda t: t["consola"] == "SIN CONSOLA", 1.5 * keepalive + 10, "gone")
        gone = time.time()
        said = [arrival for arrival, _, payload, _ in recorder.taken()
                if arrival <= frozen + 0.5 and json.loads(payload or b"{}").get("online", True)]
        will = [arrival for arrival, _, payload, _ in recorder.taken("/state")
                if json.loads(payload).get("online") is False]
        self.assertTrue(said and will, "no message before the console hung, or no will")
        print(f"hung console: will {will[0] - said[-1]:.2f} s after its last message (keepalive "
              f"{keepalive} s), on the tile {gone - will[0]:.2f} s after the will")
        self.assertGreaterEqual(will[0] - said[-1], 1.5 * keepalive - 0.5, "a will before the keep-alive ran out")
        self.assertLess(gone - will[0], 1.0)
        self.assertIn("rojo", tile["classes"])
        self.assertIn("cuando lo supo el tablero", tile["info"])

    # ---- The PLC's link lost: a Host Link console whose plcsim stops answering ----
    def test_lost_plc_link(self):
        sim = plant.PlcSim(ARGS.plcsim, os.path.join(self.folder, "plc"),
                           ["--speed", "2000", "--dwell", "1200", "--overshoot", "1"])
        self.closers.append(sim.stop)
        self.console("L3", plc_tty=sim.link)
        plant.open_board(self.browser, self.broker)
        tile = self.wait_tile("L3", lambda t: t["plc"] == "PLC CONECTADO", 15, "the PLC connected")
        self.assertIsNone(tile["simulacion"], "a Host Link PLC is no simulation")
        self.assertNotIn("rojo", tile["classes"])

        sim.command("fault hostlink noreply always")
        tile = self.wait_tile("L3", lambda t: t["plc"] == "SIN COMUNICACIÓN", 15, "the link lost")
        self.assertIn("rojo", tile["classes"])
        self.assertEqual(tile["aviso"], "SIN COMUNICACIÓN CON EL PLC")
        self.assertEqual(tile["consola"], "EN LÍNEA")

        sim.command("fault hostlink none")
        tile = self.wait_tile("L3", lambda t: t["plc"] == "PLC CONECTADO", 20, "the link back")
        self.assertNotIn("rojo", tile["classes"])

    # ---- The shift as the consoles' summary gives it, with the pieces booked since ----
    def test_shift_summary_and_pieces_since(self):
        # Published as a console publishes its summary (retained, QoS 1), with its state.
        publish = plant.Recorder(self.broker, [])
        self.closers.append(publish.close)
        now = datetime.datetime.now(datetime.timezone.utc)
        start = now.replace(minute=0, second=0, microsecond=0) - datetime.timedelta(hours=1)
        iso = lambda t: t.isoformat(timespec="milliseconds").replace("+00:00", "Z")  # noqa: E731
        series = "6f1c2a40-93a5-4c1e-8f0b-2d7e5a9c1b33"
        summary = {"schema": 1, "station": "L7", "name": "Linea 7", "series": series, "time": iso(now),
                   "shift": {"from": iso(start), "to": iso(start + datetime.timedelta(hours=8))},
                   "pieces": 123, "metres": 184.52, "out_of_tolerance": 2, "deviations": [-1, 0, 2, 0, 1],
                   "last_piece": iso(now), "last_seq": 4711}
        state = {"schema": 1, "online": True, "time": iso(now), "station": "L7", "name": "Linea 7",
                 "link": "connected", "simulation": False, "counter": 1176, "preselection": 1500,
                 "machine_running": True, "guard_closed": True, "end_of_measure": False,
                 "row": {"index": 0, "reference": "P-1001", "length": 1500, "done": 1, "pieces": 3,
                         "workbook": "/planta/pedido.xls"},
                 "session": 1797206400120, "birth": True, "series": series}
        for topic, payload in (("state", state), ("shift", summary)):
            publish.client.publish(f"{plant.PREFIX}/L7/{topic}", json.dumps(payload), qos=1, retain=True).wait_for_publish()
        plant.open_board(self.browser, self.broker)
        tile = self.wait_tile("L7", lambda t: t["piezas"] == "123 piezas", 5, "the summary")
        self.assertEqual(tile["metros"], "184,52 m")
        self.assertEqual(tile["fuera"], "2 fuera de tolerancia")
        self.assertEqual(len(tile["desvios"].split()), 5)
        self.assertTrue(tile["turno"].startswith("Turno ") and "–" in tile["turno"], tile["turno"])
        self.assertEqual(tile["referencia"], "P-1001")
        self.assertEqual(tile["contador"], "11,76 m")
        self.assertEqual(tile["hechas"], "1 / 3")

        def piece(seq, n, measured):
            return {"schema": 1, "series": series, "seq": seq, "time": iso(datetime.datetime.now(datetime.timezone.utc)),
                    "station": "L7", "workbook": "/planta/pedido.xls", "row": 0, "reference": "P-1001",
                    "target": 1500, "measured": measured, "piece": n, "pieces": 3}

        # A piece the summary already counts (sent again after a reconnect) changes nothing; a
        # new one adds to it; the same again is dropped.
        for payload in (piece(4711, 1, 1501), piece(4712, 2, 1503), piece(4712, 2, 1503)):
            publish.client.publish(f"{plant.PREFIX}/L7/pieces", json.dumps(payload), qos=1).wait_for_publish()
        tile = self.wait_tile("L7", lambda t: t["piezas"] == "124 piezas", 5, "the piece after the summary")
        time.sleep(0.5)
        tile = self.tile("L7")
        self.assertEqual(tile["piezas"], "124 piezas")
        self.assertEqual(tile["metros"], "199,55 m")
        self.assertEqual(tile["hechas"], "2 / 3")
        self.assertEqual(len(tile["desvios"].split()), 6)
        # The console's next summary counts that piece itself: it is not counted twice.
        summary.update(pieces=124, metres=199.55, deviations=[-1, 0, 2, 0, 1, 3], last_seq=4712,
                       time=iso(datetime.datetime.now(datetime.timezone.utc)))
        publish.client.publish(f"{plant.PREFIX}/L7/shift", json.dumps(summary), qos=1, retain=True).wait_for_publish()
        time.sleep(0.5)
        tile = self.tile("L7")
        self.assertEqual((tile["piezas"], tile["metros"]), ("124 piezas", "199,55 m"))
        # A summary of a shift that has ended says so.
        summary.update(shift={"from": iso(start - datetime.timedelta(hours=8)), "to": iso(start)},
                       time=iso(datetime.datetime.now(datetime.timezone.utc)))
        publish.client.publish(f"{plant.PREFIX}/L7/shift", json.dumps(summary), qos=1, retain=True).wait_for_publish()
        self.wait_tile("L7", lambda t: t["turno"].startswith("Turno terminado"), 5, "an ended shift")
        # The next shift starts empty; a piece booked before its start (late on the wire) is the
        # last shift's, one booked after counts.
        summary.update(shift={"from": iso(start), "to": iso(start + datetime.timedelta(hours=8))}, pieces=0, metres=0,
                       out_of_tolerance=None, deviations=[], last_piece=None, last_seq=None,
                       time=iso(datetime.datetime.now(datetime.timezone.utc)))
        publish.client.publish(f"{plant.PREFIX}/L7/shift", json.dumps(summary), qos=1, retain=True).wait_for_publish()
        tile = self.wait_tile("L7", lambda t: t["piezas"] == "0 piezas", 5, "a new shift")
        self.assertIsNone(tile["fuera"], "no tolerance in the shift: nothing to say")
        late = dict(piece(4713, 3, 1500), time=iso(start - datetime.timedelta(minutes=1)))
        for payload in (late, piece(4714, 1, 1502)):
            publish.client.publish(f"{plant.PREFIX}/L7/pieces", json.dumps(payload), qos=1).wait_for_publish()
        tile = self.wait_tile("L7", lambda t: t["piezas"] != "0 piezas", 5, "a piece of the new shift")
        time.sleep(0.3)
        self.assertEqual((self.tile("L7")["piezas"], self.tile("L7")["metros"]), ("1 pieza", "15,02 m"))

    # ---- A board opened mid-shift shows the shift's pieces (needs the console's shift summary) ----
    def test_board_opened_mid_shift(self):
        console = self.console("L4")
        time.sleep(3)
        console.stop_machine()
        time.sleep(1)
        # The pieces of the journal in the console's current shift (a shift may have begun meanwhile).
        recorder = self.recorder([f"{plant.PREFIX}/L4/shift"])
        self.assertTrue(plant.wait_until(lambda: recorder.taken("/shift"), 5),
                        "no shift summary from the console (it publishes it, retained, on <prefix>/<station>/shift)")
        shift_from = datetime.datetime.fromisoformat(json.loads(recorder.taken("/shift")[-1][2])["shift"]["from"])
        with sqlite3.connect(console.journal) as db:
            times = [row[0] for row in db.execute("SELECT time_utc FROM journal WHERE kind = 'piece'")]
        booked = sum(1 for t in times if datetime.datetime.fromisoformat(t) >= shift_from)
        self.assertGreater(len(times), 3)
        plant.open_board(self.browser, self.broker)
        tile = self.wait_tile("L4", lambda t: t["consola"] == "EN LÍNEA", 5, "online")
        self.assertTrue(plant.wait_until(lambda: self.tile("L4")["turno"].startswith("Turno"), 5),
                        "no shift summary from the console (the console publishes it on <prefix>/<station>/shift): "
                        + self.tile("L4")["turno"])
        tile = self.tile("L4")
        self.assertEqual(tile["piezas"], f"{booked} piezas")
        self.assertEqual(len(tile["desvios"].split()), min(booked, 30))
        self.assertIsNone(tile["fuera"], "the station gives its pieces no tolerance: nothing out of it to say")

    # ---- The board's login reads and cannot write ----
    def test_board_login_cannot_publish(self):
        recorder = self.recorder(["#"])
        plant.open_board(self.browser, self.broker)
        answers = self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const answers = [];
            const c = window.boardClient;
            c.publish('corvalen/L1/replay', '{"series":"x","from":1}', {qos: 1}, (err, packet) => {
              answers.push(err ? 'error ' + (err.code || err.message) : 'rc ' + (packet && packet.reasonCode));
              c.publish('corvalen/L1/state', '{"schema":1,"online":false,"station":"L1"}', {qos: 1, retain: true}, (err2, p2) => {
                answers.push(err2 ? 'error ' + (err2.code || err2.message) : 'rc ' + (p2 && p2.reasonCode));
                done(answers);
              });
            });
        """)
        time.sleep(1)
        self.assertEqual([m for m in recorder.taken() if m[1].startswith("corvalen/L1/")], [],
                         "a subscriber with every right saw what the board published")
        self.assertIn("Denied PUBLISH from tablero-", self.broker.log())
        print("the board's publishes answered:", answers)
        self.assertEqual(len(answers), 2)
        self.assertTrue(all(a.endswith("135") for a in answers), answers)  # 0x87, not authorised

    # ---- A wrong login is refused on the page; a lost broker is said, and the page reconnects ----
    def test_login_refused_and_connection_lost(self):
        self.browser.get(self.broker.board_url())
        dialog = lambda: self.browser.execute_script("return document.getElementById('acceso').open")  # noqa: E731
        self.assertTrue(dialog(), "the board asks for its login")
        from selenium.webdriver.common.by import By

        def log_in(user, password):
            self.browser.find_element(By.ID, "acceso-usuario").clear()
            self.browser.find_element(By.ID, "acceso-usuario").send_keys(user)
            self.browser.find_element(By.ID, "acceso-clave").send_keys(password)
            self.browser.find_element(By.ID, "acceso-entrar").click()

        status = lambda: self.browser.execute_script(  # noqa: E731
            "return document.getElementById('estado-conexion').textContent")
        log_in(plant.BOARD[0], "no-es-esta")
        self.assertTrue(plant.wait_until(lambda: "rechazó" in self.browser.execute_script(
            "return document.getElementById('acceso-error').textContent"), 10))
        self.assertTrue(dialog())
        self.assertIn("rechazó", status())
        log_in(plant.BOARD[0], plant.BOARD[1])
        self.assertTrue(plant.wait_until(lambda: status().startswith("Conectado"), 10), status())
        self.assertFalse(dialog())
        self.assertEqual(self.browser.execute_script("return JSON.parse(sessionStorage.getItem('tablero.acceso')).user"),
                         plant.BOARD[0])

        self.broker.stop()
        self.assertTrue(plant.wait_until(lambda: status().startswith("Sin conexión con el servidor"), 10), status())
        self.broker.start()
        self.assertTrue(plant.wait_until(lambda: status().startswith("Conectado"), 15), status())

    # ---- MQTT over TLS (wss), and a plant with a prefix of its own ----
    def test_board_over_wss(self):
        # Debian's Mosquitto serves no page over TLS to a browser (its libwebsockets offers HTTP/2,
        # which http_dir does not serve): the page comes from the plain listener and speaks MQTT
        # to the TLS one, as the README tells plants to set it up.
        self.broker.stop()
        self.broker = plant.Broker(os.path.join(self.folder, "broker-tls"), ARGS.board_dir, wss=True, prefix="planta2")
        self.broker.start()
        self.browser.quit()
        self.browser = plant.browser(ARGS.chromedriver, ARGS.chromium, trust_any_certificate=True)
        publish = plant.Recorder(self.broker, [])
        self.closers.append(publish.close)
        state = {"schema": 1, "online": True, "time": plant.utc_now_iso(), "station": "L5", "name": "Linea 5",
                 "link": "connected", "simulation": True, "counter": 5, "preselection": 0, "machine_running": False,
                 "guard_closed": True, "end_of_measure": False, "row": None, "session": 1}
        publish.client.publish("planta2/L5/state", json.dumps(state), qos=1, retain=True).wait_for_publish()
        # and a console gone before the board opened, of which the broker keeps nothing but the will
        will = {"schema": 1, "online": False, "station": "L6", "session": 7, "series": "s"}
        publish.client.publish("planta2/L6/state", json.dumps(will), qos=1, retain=True).wait_for_publish()
        plant.open_board(self.browser, self.broker, host="localhost", broker=f"wss://localhost:{self.broker.wss_port}/",
                         prefix="planta2")
        status = self.browser.execute_script("return document.getElementById('estado-conexion').textContent")
        self.assertTrue(status.startswith(f"Conectado · wss://localhost:{self.broker.wss_port}/"), status)
        self.assertIn("«planta2»", status)
        self.wait_tile("L5", lambda t: t["consola"] == "EN LÍNEA", 5, "a station over wss")
        tile = self.wait_tile("L6", lambda t: t["consola"] == "SIN CONSOLA", 5, "a will alone")
        self.assertEqual(tile["info"], "Consola perdida antes de abrir el tablero")

    # ---- A link naming a broker on another host gets no login: the page does not connect ----
    def test_a_broker_of_another_host_is_refused(self):
        for asked, said in ((f"ws://localhost:{self.broker.ws_port}/", "solo se conecta al servidor de su propia máquina"),
                            (f"http://127.0.0.1:{self.broker.ws_port}/", "no es ws:// ni wss://")):
            self.browser.get(self.broker.board_url(broker=asked))
            self.browser.execute_script("sessionStorage.setItem('tablero.acceso', arguments[0]); location.reload();",
                                        json.dumps({"user": plant.BOARD[0], "password": plant.BOARD[1]}))
            time.sleep(1.5)
            status = self.browser.execute_script("return document.getElementById('estado-conexion').textContent")
            self.assertIn(said, status)
            self.assertFalse(self.browser.execute_script("return !!window.boardClient"), asked)
        self.assertNotIn("tablero-", self.broker.log(), "the page connected to the broker all the same")

    # ---- Twenty stations on one page stay live ----
    def test_twenty_stations_stay_live(self):
        # Payloads as a real console publishes them, replayed for twenty stations at the
        # consoles' rate (a state every 100 ms, a piece every 2 s each): twenty whole consoles
        # are more than two CPUs carry beside the browser.
        state, piece = plant.console_templates(self.broker, ARGS.driver, os.path.join(self.folder, "molde"))
        plant.open_board(self.browser, self.broker)
        replay = plant.Replay(self.broker, state, piece, stations=20)
        self.closers.append(replay.stop)
        replay.start()
        time.sleep(4)
        early = self.browser.execute_script("return window.boardStats.snapshot()")
        self.browser.execute_script("window.boardStats.reset()")
        time.sleep(8)
        late = self.browser.execute_script("return window.boardStats.snapshot()")
        replay.stop()
        time.sleep(0.5)
        print("20 stations: after 4 s", early, "\nafter 12 s", late)
        self.assertEqual(late["stations"], 21)  # the replayed twenty and the console they came from
        self.assertGreater(late["messages"] - early["messages"], 8 * 20 * 10 * 0.8, "messages went missing")
        self.assertLess(late["handle"]["p99"], 5.0, "taking one message in costs too much")
        self.assertLess(late["toScreen"]["p99"], 200.0, "tiles fall behind their messages")
        self.assertLess(late["domNodes"], early["domNodes"] + 5, "the page grows")
        for station, sent in replay.last.items():
            tile = self.tile(station)
            self.assertEqual(tile["contador"], f"{sent['counter'] / 100:.2f} m".replace(".", ","), station)
            self.assertEqual(tile["hechas"], f"{sent['row']['done']} / 40", station)
        # A hall screen cannot scroll: every line fits the 1920×1080 window, each tile whole; a
        # phone scrolls one column at full size.
        fits = """const page = document.documentElement, tiles = [...document.querySelectorAll('.linea')];
                  const bottom = Math.max(...tiles.map((t) => t.getBoundingClientRect().bottom));
                  return {scroll: page.scrollHeight, height: innerHeight, zoom: document.getElementById('lineas').style.zoom,
                          columns: new Set(tiles.map((t) => Math.round(t.getBoundingClientRect().left))).size,
                          inView: bottom <= innerHeight};"""
        time.sleep(0.5)
        hall = self.browser.execute_script(fits)
        self.assertLessEqual(hall["scroll"], hall["height"], hall)
        self.assertTrue(hall["inView"], hall)
        self.assertGreaterEqual(float(hall["zoom"]), 0.45, hall)
        self.browser.set_window_size(390, 844)
        time.sleep(1.0)
        phone = self.browser.execute_script(fits)
        self.assertEqual(phone["columns"], 1, phone)
        self.assertEqual(phone["zoom"], "", phone)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--plcsim", required=True)
    parser.add_argument("--board-dir", required=True)
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--chromium", default=None)
    ARGS, rest = parser.parse_known_args()
    for path in (ARGS.driver, ARGS.plcsim, ARGS.chromedriver, os.path.join(ARGS.board_dir, "mqtt.min.js")):
        if not os.path.exists(path):
            sys.exit(f"missing: {path}")
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
