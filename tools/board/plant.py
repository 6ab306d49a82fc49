"""A small plant on one machine, for the plant board's demo, tests and bench: a Mosquitto broker
that serves the board on its WebSockets listener, and whole consoles (the console test driver,
record-kill-driver: the real window offscreen, journal and plant feed on the built-in machine or
on plcsim over a pseudo-terminal), each in a folder of its own with its station file, settings
and journal.

Logins of the broker: the consoles write (CONSOLE), the board reads (BOARD), and PLANT may read
and write everything (the tests' own subscriber and publisher)."""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import threading
import time

CONSOLE = ("linea", "Cable-2026")
BOARD = ("tablero", "Solo-Mirar-7")
PLANT = ("planta", "Todo-Ver-9")
PREFIX = "corvalen"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    with socket.socket() as s:
        try:
            s.bind(("0.0.0.0", port))
            return False
        except OSError:
            return True


def wait_until(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Broker:
    """Mosquitto in `folder`: a TCP listener for the consoles and a WebSockets listener that
    serves `board_dir` (http_dir). Logins from a password file, rights from an ACL."""

    def __init__(self, folder, board_dir, tcp_port=0, ws_port=0, bind="127.0.0.1", prefix=PREFIX, wss=False):
        self.folder = folder
        # wss: a third listener, MQTT on WebSockets over TLS, with a certificate for localhost
        # that openssl makes here (self-signed).
        self.wss_port = free_port() if wss else 0
        self.board_dir = board_dir
        self.tcp_port = tcp_port or free_port()
        self.ws_port = ws_port or free_port()
        self.bind = bind
        self.prefix = prefix
        self.process = None
        self.log_path = os.path.join(folder, "mosquitto.log")
        os.makedirs(folder, exist_ok=True)

    def write_config(self):
        passwd = os.path.join(self.folder, "passwd")
        if os.path.exists(passwd):
            os.remove(passwd)
        open(passwd, "w").close()
        for user, password in (CONSOLE, BOARD, PLANT):
            subprocess.run(["mosquitto_passwd", "-b", passwd, user, password], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        acl = os.path.join(self.folder, "acl")
        with open(acl, "w") as f:
            f.write(f"user {CONSOLE[0]}\ntopic readwrite {self.prefix}/#\n\n"
                    f"user {BOARD[0]}\ntopic read {self.prefix}/#\n\n"
                    f"user {PLANT[0]}\ntopic readwrite #\n")
        with open(os.path.join(self.folder, "mosquitto.conf"), "w") as f:
            f.write(f"per_listener_settings false\nallow_anonymous false\n"
                    f"password_file {passwd}\nacl_file {acl}\n"
                    f"log_dest file {self.log_path}\nlog_type error\nlog_type warning\n"
                    f"log_type notice\nlog_type information\nlog_type subscribe\nlog_type debug\n"
                    f"listener {self.tcp_port} {self.bind}\n"
                    f"listener {self.ws_port} {self.bind}\nprotocol websockets\nhttp_dir {self.board_dir}\n")
            if self.wss_port:
                key, crt = os.path.join(self.folder, "server.key"), os.path.join(self.folder, "server.crt")
                subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=localhost",
                                "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                f.write(f"listener {self.wss_port} {self.bind}\nprotocol websockets\ncertfile {crt}\nkeyfile {key}\n")
            # Started as root, the broker would become the user "mosquitto", who may not read
            # these folders: it stays whoever runs it.
            f.write(f"user {pwd.getpwuid(os.geteuid()).pw_name}\n")

    def start(self):
        self.write_config()
        self.process = subprocess.Popen(["mosquitto", "-c", os.path.join(self.folder, "mosquitto.conf")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError("mosquitto ended: " + self.log())
            for port in (self.tcp_port, self.ws_port, self.wss_port):
                if not port:
                    continue
                with socket.socket() as s:
                    s.settimeout(0.2)
                    if s.connect_ex(("127.0.0.1", port)) != 0:
                        return False
            return True

        if not wait_until(listening, 10):
            raise RuntimeError("mosquitto does not listen: " + self.log())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def board_url(self, host="127.0.0.1", **params):
        query = "&".join(f"{k}={v}" for k, v in params.items())
        return f"http://{host}:{self.ws_port}/index.html" + ("?" + query if query else "")


def cut_list(path, references, pieces=40):
    """A cut list as the console reads it (text list): reference, length (cm), pieces, done, total."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("Referencia;Longitud (cm);Piezas;Hechas;Medido (cm)\n")
        for reference, length in references:
            f.write(f"{reference};{length};{pieces};0;0\n")


class PlcSim:
    """plcsim on a pseudo-terminal, taking commands on its standard input."""

    def __init__(self, plcsim, folder, extra_args=()):
        os.makedirs(folder, exist_ok=True)
        self.link = os.path.join(folder, "plc.tty")
        self.process = subprocess.Popen([plcsim, "--pty", "--link", self.link, *extra_args],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        line = self.process.stdout.readline()
        if not line.startswith("READY"):
            raise RuntimeError("plcsim: " + line + self.process.stdout.read())

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer.startswith("OK"):
            raise RuntimeError(f"plcsim {line!r}: {answer}")
        return answer[2:].strip()

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            if not pipe.closed:
                pipe.close()


class Console:
    """A whole console (the test driver) in `folder`, on station `station_id`, publishing to the
    broker's TCP listener. `plc_tty` puts it on a Host Link PLC (plcsim) instead of the built-in
    machine; `demo` paces the built-in machine for people to watch."""

    def __init__(self, driver, folder, station_id, broker_port, name=None, references=None, pieces=40,
                 keepalive=2, plc_tty=None, demo=False, display=False):
        self.folder = folder
        self.station_id = station_id
        self.plc_tty = plc_tty
        self.demo = demo
        self.display = display
        os.makedirs(os.path.join(folder, "data"), exist_ok=True)
        os.makedirs(os.path.join(folder, "config", "Corvalen"), exist_ok=True)
        # The program beside its station file (the console reads data/ beside itself).
        self.program = os.path.join(folder, "console")
        if os.path.exists(self.program):
            os.remove(self.program)
        try:
            os.link(driver, self.program)
        except OSError:
            shutil.copy2(driver, self.program)
        name = name or "Linea " + station_id
        kind = ' PLC="4"' if plc_tty else ""
        with open(os.path.join(folder, "data", "machines lite.xml"), "w", encoding="utf-8") as f:
            f.write(f'<estaciones>\n  <estacion name="{name}"{kind} Serial="0" Speed="4" id="{station_id}" '
                    f'autorun="1"/>\n</estaciones>\n')
        settings = "[easycom]\nmachine=builtin\n" if not plc_tty else \
            f"[ports]\nCOM1={plc_tty}\n[hostlink]\nfast_read=1\n"
        settings += (f"\n[mqtt]\nhost=127.0.0.1\nport={broker_port}\nuser={CONSOLE[0]}\n"
                     f"password={CONSOLE[1]}\nkeepalive={keepalive}\n")
        with open(os.path.join(folder, "config", "Corvalen", "corvalen.ini"), "w", encoding="utf-8") as f:
            f.write(settings)
        self.workbook = os.path.join(folder, "pedido.csv")
        cut_list(self.workbook, references or [(f"K-{k + 1}", 100 + 37 * k) for k in range(8)], pieces)
        self.journal = os.path.join(folder, "produccion.sqlite")
        self.process = None
        self.output = []
        self._reader = None

    def start(self, timeout=60):
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        if not self.display or not env.get("DISPLAY"):
            env["QT_QPA_PLATFORM"] = "offscreen"
        args = [self.program, self.journal, self.workbook, "plcsim" if self.plc_tty else "builtin"]
        if self.demo:
            args.append("--demo")
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        started = threading.Event()

        def read():
            for line in self.process.stderr:
                self.output.append(line.rstrip("\n"))
                if line.startswith(("running", "finished", "error")):
                    started.set()
            started.set()

        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()
        started.wait(timeout)
        if "running" not in self.output:
            raise RuntimeError(f"console {self.station_id} did not start: " + "\n".join(self.output[-20:]))

    def stop_machine(self):
        """No more pieces: the built-in machine's run switch off."""
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        if not wait_until(lambda: "stopped" in self.output, 10):
            raise RuntimeError("the console did not stop its machine")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        if self.process:
            if self._reader:
                self._reader.join(5)
            for pipe in (self.process.stdin, self.process.stderr):
                if not pipe.closed:
                    pipe.close()

    def close(self):
        """Ends the console (SIGTERM): the broker publishes its will."""
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()


def utc_now_iso():
    """The time as the console writes it: UTC, milliseconds, Z."""
    t = time.time()
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % int((t % 1) * 1000)


class Recorder:
    """A subscriber with every right (PLANT) that keeps what arrives: (arrival epoch s, topic,
    payload bytes, retained)."""

    def __init__(self, broker, topics):
        import paho.mqtt.client as mqtt
        self.messages = []
        self.lock = threading.Lock()
        self.client = mqtt.Client(client_id="registro-" + os.urandom(4).hex(), protocol=mqtt.MQTTv5)
        self.client.username_pw_set(*PLANT)
        subscribed = threading.Event()

        def on_connect(client, userdata, flags, rc, properties=None):
            if topics:
                client.subscribe([(t, 1) for t in topics])
            else:
                subscribed.set()

        def on_subscribe(client, userdata, mid, granted, properties=None):
            subscribed.set()

        def on_message(client, userdata, msg):
            with self.lock:
                self.messages.append((time.time(), msg.topic, msg.payload, bool(msg.retain)))

        self.client.on_connect = on_connect
        self.client.on_subscribe = on_subscribe
        self.client.on_message = on_message
        self.client.connect("127.0.0.1", broker.tcp_port)
        self.client.loop_start()
        if not subscribed.wait(10):
            raise RuntimeError("the recorder could not subscribe")

    def taken(self, suffix=None):
        with self.lock:
            return [m for m in self.messages if suffix is None or m[1].endswith(suffix)]

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class Replay:
    """Stations that publish as consoles do, at the consoles' rate, from payloads a real console
    published (`state` and `piece` templates, JSON objects): for the many-station test and the
    bench, where twenty whole consoles are more than two CPUs carry. Each station sends its state
    (counter moving, time now) every `state_period` s and a piece every `piece_period` s, and with
    `summaries` its shift summary (retained) after each piece, as consoles that publish one do."""

    def __init__(self, broker, state, piece, stations=20, state_period=0.1, piece_period=2.0, prefix=PREFIX,
                 summaries=False):
        self.summaries = summaries
        import paho.mqtt.client as mqtt
        self.state, self.piece = state, piece
        self.ids = [f"R{k + 1:02d}" for k in range(stations)]
        self.state_period, self.piece_period = state_period, piece_period
        self.prefix = prefix
        self.last = {}     # station -> the last state sent
        self.shifts = {}   # station -> its shift so far (summaries)
        self.sent = 0
        self.stop_event = threading.Event()
        self.client = mqtt.Client(client_id="replay-" + os.urandom(4).hex(), protocol=mqtt.MQTTv5)
        self.client.username_pw_set(*CONSOLE)
        self.client.max_queued_messages_set(0)
        self.client.connect("127.0.0.1", broker.tcp_port)
        self.client.loop_start()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()

    def run(self):
        import json
        length = 1500
        seq = {s: 0 for s in self.ids}
        done = {s: 0 for s in self.ids}
        start = time.monotonic()
        tick = 0
        pieces_every = max(1, round(self.piece_period / self.state_period))
        while not self.stop_event.is_set():
            for k, station in enumerate(self.ids):
                # The stations' pieces spread over the piece period, as independent lines cut.
                phase = (tick + k * pieces_every // len(self.ids)) % pieces_every
                counter = int(length * phase / pieces_every)
                if phase == 0:
                    seq[station] += 1
                    done[station] = done[station] % 40 + 1
                    piece = dict(self.piece, station=station, seq=seq[station], time=utc_now_iso(),
                                 reference=f"REF-{station}", target=length, measured=length + (seq[station] % 5) - 2,
                                 piece=done[station], pieces=40, row=0)
                    self.client.publish(f"{self.prefix}/{station}/pieces", json.dumps(piece), qos=1)
                    if self.summaries:
                        self.publish_summary(station, piece)
                state = dict(self.state, station=station, name=f"Linea {station}", counter=counter,
                             preselection=length, time=utc_now_iso(), online=True, birth=False,
                             end_of_measure=False, link="connected")
                state["row"] = {"index": 0, "reference": f"REF-{station}", "length": length,
                                "done": done[station], "pieces": 40, "workbook": "/planta/pedido.xls"}
                self.client.publish(f"{self.prefix}/{station}/state", json.dumps(state), qos=1, retain=True)
                self.last[station] = state
                self.sent += 1
            tick += 1
            delay = start + tick * self.state_period - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def publish_summary(self, station, piece):
        import json
        shift = self.shifts.setdefault(station, {"pieces": 0, "cm": 0, "deviations": [], "out": 0})
        deviation = piece["measured"] - piece["target"]
        shift["pieces"] += 1
        shift["cm"] += piece["measured"]
        shift["deviations"] = (shift["deviations"] + [deviation])[-30:]
        shift["out"] += abs(deviation) > 1
        hour = time.strftime("%Y-%m-%dT%H:00:00Z", time.gmtime())
        summary = {"schema": 1, "station": station, "name": f"Linea {station}", "series": piece.get("series"),
                   "time": utc_now_iso(), "shift": {"from": hour, "to": hour.replace(":00:00Z", ":59:59Z")},
                   "pieces": shift["pieces"], "metres": shift["cm"] / 100, "out_of_tolerance": shift["out"],
                   "deviations": shift["deviations"], "last_piece": piece["time"], "last_seq": piece["seq"]}
        self.client.publish(f"{self.prefix}/{station}/shift", json.dumps(summary), qos=1, retain=True)

    def stop(self):
        self.stop_event.set()
        if self.thread.is_alive():
            self.thread.join(5)
        time.sleep(0.3)
        self.client.loop_stop()
        self.client.disconnect()


def console_templates(broker, driver, folder, seconds=3.0):
    """A state and a piece as a real console publishes them: one console run for a few seconds."""
    import json
    recorder = Recorder(broker, [f"{broker.prefix}/+/state", f"{broker.prefix}/+/pieces"])
    console = Console(driver, folder, "MOLDE", broker.tcp_port)
    try:
        console.start()
        wait_until(lambda: recorder.taken("/pieces") and len(recorder.taken("/state")) > 3, 20 + seconds)
    finally:
        console.kill()
        recorder.close()
    states = [json.loads(m[2]) for m in recorder.taken("/state")]
    states = [s for s in states if s.get("online") and s.get("row")]
    pieces = [json.loads(m[2]) for m in recorder.taken("/pieces")]
    if not states or not pieces:
        raise RuntimeError("the console published no state with a running row or no piece")
    return states[-1], pieces[-1]


def browser(chromedriver, chromium=None, width=1920, height=1080, trust_any_certificate=False):
    """Debian's headless Chromium through chromium-driver (trust_any_certificate: for a broker
    with a self-signed certificate)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.add_argument("--headless=new")
    options.add_argument("--no-sandbox")
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument(f"--window-size={width},{height}")
    if trust_any_certificate:
        options.add_argument("--ignore-certificate-errors")
    if chromium:
        options.binary_location = chromium
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(chromedriver), options=options)


def open_board(driver, server, login=BOARD, **params):
    """Opens the board with `login` kept for the tab (as the form keeps it) and waits until it is
    connected."""
    import json
    driver.get(server.board_url(**params))
    if login is not None:
        driver.execute_script("sessionStorage.setItem('tablero.acceso', arguments[0]); location.reload();",
                              json.dumps({"user": login[0], "password": login[1]}))
        if not wait_until(lambda: "Conectado" in driver.execute_script(
                "return document.getElementById('estado-conexion').textContent"), 15):
            raise RuntimeError("the board did not connect: " + driver.execute_script(
                "return document.getElementById('estado-conexion').textContent"))
