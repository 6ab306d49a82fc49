// The plant board: one tile per station that publishes on the plant's broker, live over MQTT on
// WebSockets. The broker serves this page too, so the page asks the broker it came from.
//   ?prefix=corvalen   the topics' first level (the consoles' [mqtt] prefix)
//   ?idle=5            minutes without a piece while a row runs after which a line turns amber
//   ?ajustar=no        full-size tiles that scroll, on a wide screen too
//   ?broker=wss://…    another listener (port, scheme) of the host the page came from
// Messages only change the model and mark their tile; one animation frame draws the marked tiles,
// and a tile writes to the DOM only what differs from what it shows.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const prefix = params.get('prefix') || 'corvalen';
  const idleMinutes = positiveNumber(params.get('idle'), 5);
  const idleMs = idleMinutes * 60000;
  // The login goes to the broker the page talks to: only to one on the host the page came from
  // (ws:// or wss://, any port), so a link with another ?broker= cannot send the plant's login
  // elsewhere.
  const brokerAsked = params.get('broker');
  const brokerUrl = brokerAsked || (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/';
  const brokerProblem = brokerRefused(brokerAsked);
  // A hall screen cannot scroll: on a wide screen the tiles shrink until every line fits
  // (?ajustar=no keeps them at full size). A phone scrolls its one column instead.
  const fitToScreen = params.get('ajustar') !== 'no';
  const FIT_MIN_WIDTH = 900;
  const FIT_SMALLEST = 0.45;
  const LOGIN_KEY = 'tablero.acceso';
  const MAX_DEVIATIONS = 30;   // as the console's shift summary carries them
  const MAX_LIVE_PIECES = 500; // pieces kept beyond the last summary, to be replaced by the next one
  const STAT_SAMPLES = 2048;

  const number2 = new Intl.NumberFormat('es-ES', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const integer = new Intl.NumberFormat('es-ES', { maximumFractionDigits: 0 });
  const clock = new Intl.DateTimeFormat('es-ES', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  const clockShort = new Intl.DateTimeFormat('es-ES', { hour: '2-digit', minute: '2-digit' });
  const dayClock = new Intl.DateTimeFormat('es-ES', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' });

  function brokerRefused(asked) {
    if (asked === null) return '';
    let url = null;
    try { url = new URL(asked); } catch (e) { url = null; }
    if (!url || (url.protocol !== 'ws:' && url.protocol !== 'wss:'))
      return 'La dirección del servidor «' + asked + '» no es ws:// ni wss://.';
    if (url.hostname !== location.hostname)
      return 'El tablero solo se conecta al servidor de su propia máquina (' + location.hostname +
        '), no a «' + url.hostname + '».';
    return '';
  }

  function positiveNumber(text, fallback) {
    const value = Number(text);
    return text !== null && Number.isFinite(value) && value > 0 ? value : fallback;
  }

  // Centimetres as the console's displays show metres: two decimals, the 0 below one metre.
  function metres(cm) {
    return number2.format(cm / 100) + ' m';
  }

  function parseTime(text) {
    const ms = typeof text === 'string' ? Date.parse(text) : NaN;
    return Number.isFinite(ms) ? ms : null;
  }

  function when(ms) {
    const sameDay = new Date(ms).toDateString() === new Date().toDateString();
    return (sameDay ? clock : dayClock).format(ms);
  }

  function age(ms, now) {
    const s = Math.max(0, Math.round((now - ms) / 1000));
    if (s < 60) return 'hace ' + s + ' s';
    const min = Math.floor(s / 60);
    if (min < 60) return 'hace ' + min + ' min';
    const h = Math.floor(min / 60);
    if (h < 48) return 'hace ' + h + ' h ' + (min % 60) + ' min';
    return 'hace ' + Math.floor(h / 24) + ' días';
  }

  // The station id back from its topic level (%XX are its UTF-8 bytes).
  function stationFromLevel(level) {
    try { return decodeURIComponent(level); } catch (e) { return level; }
  }

  function compareStations(a, b) {
    return a.localeCompare(b, 'es', { numeric: true, sensitivity: 'base' }) || (a < b ? -1 : a > b ? 1 : 0);
  }

  // ---- What the page measures of itself (read by the tests and the bench) ----
  class Samples {
    constructor(size) { this.values = new Float64Array(size); this.count = 0; }
    add(v) { this.values[this.count % this.values.length] = v; this.count++; }
    summary() {
      const n = Math.min(this.count, this.values.length);
      if (n === 0) return { n: 0 };
      const sorted = Array.from(this.values.subarray(0, n)).sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(n - 1, Math.floor(q * n))];
      return { n: this.count, median: at(0.5), p99: at(0.99), max: sorted[n - 1] };
    }
    reset() { this.count = 0; }
  }
  const stats = {
    messages: 0,
    frames: 0,
    handle: new Samples(STAT_SAMPLES),   // ms to take one message into the model
    draw: new Samples(STAT_SAMPLES),     // ms of one frame's drawing
    toScreen: new Samples(STAT_SAMPLES), // ms from a message's arrival to its tile drawn
    fromSource: new Samples(STAT_SAMPLES), // ms from the payload's time to its tile drawn
  };
  window.boardStats = {
    snapshot() {
      return {
        messages: stats.messages,
        frames: stats.frames,
        stations: tiles.size,
        handle: stats.handle.summary(),
        draw: stats.draw.summary(),
        toScreen: stats.toScreen.summary(),
        fromSource: stats.fromSource.summary(),
        domNodes: document.getElementsByTagName('*').length,
      };
    },
    reset() {
      stats.handle.reset(); stats.draw.reset(); stats.toScreen.reset(); stats.fromSource.reset();
    },
  };

  // ---- The model: one station ----
  class Station {
    constructor(id, level) {
      this.id = id;
      this.level = level;
      this.name = '';
      this.state = null;         // the last online state
      this.online = null;        // true, false (will or close) or null (not known yet)
      this.goneAt = null;        // when the board learned the console went (ms), or null
      this.goneRetained = false; // the will was already on the broker when the board came
      this.session = 0;
      this.newsAt = null;        // the newest news of it (ms, the board's clock)
      this.summary = null;       // the console's shift summary
      this.livePieces = [];      // pieces newer than the summary: {series, seq, measured, bookedAt, deviation}
      this.extra = { pieces: 0, cm: 0 }; // their sums (all of them, beyond the bound too)
      this.liveSince = Date.now();
      this.lastSeq = new Map();  // series -> the highest seq taken (pieces come again after a reconnect)
      this.lastPieceAt = null;   // ms of the newest piece known
      this.rowKey = '';
      this.rowSeenAt = null;     // when the board first saw the running row
      this.pendingSince = null;  // arrival of the oldest message not drawn yet (performance clock)
      this.pendingSource = null; // its payload time (ms since 1970)
    }

    news(ms) {
      if (ms !== null && (this.newsAt === null || ms > this.newsAt)) this.newsAt = Math.min(ms, Date.now());
    }

    takeState(msg, retained, now) {
      if (msg.station) this.id = msg.station;
      if (msg.name) this.name = msg.name;
      if (msg.online === false) {
        // A will of an older connection than the one followed says nothing of this console.
        if (msg.session && this.session && msg.session < this.session) return;
        if (this.online !== false) {
          this.goneAt = retained ? null : now;
          this.goneRetained = retained;
        }
        this.online = false;
        if (!retained) this.news(now);
        return;
      }
      this.online = true;
      this.goneAt = null;
      if (msg.session) this.session = msg.session;
      this.state = msg;
      const row = msg.row;
      const key = row ? [row.workbook, row.index, row.reference].join('\u0001') : '';
      if (key !== this.rowKey) {
        this.rowKey = key;
        this.rowSeenAt = key ? now : null;
      }
      this.news(retained ? parseTime(msg.time) : now);
    }

    takePiece(msg, now) {
      const series = String(msg.series || '');
      const seq = Number(msg.seq);
      if (Number.isFinite(seq)) {
        if (seq <= (this.lastSeq.get(series) || 0)) return false;
        if (this.lastSeq.size > 8 && !this.lastSeq.has(series)) this.lastSeq.clear();
        this.lastSeq.set(series, seq);
      }
      if (this.summary && this.summary.series === series && seq <= (this.summary.last_seq || 0)) return false;
      // A piece of the shift before the summary's (on its way as the shift changed) is not this shift's.
      const bookedAt = parseTime(msg.time);
      if (bookedAt !== null && bookedAt < this.shiftFrom()) return false;
      const measured = Number(msg.measured) || 0;
      const target = Number(msg.target);
      this.livePieces.push({
        series, seq, measured, bookedAt,
        deviation: Number.isFinite(target) ? measured - target : null,
      });
      this.extra.pieces++;
      this.extra.cm += measured;
      // Without summaries the live pieces are all the board has: beyond the bound only their
      // sums stay (the oldest can no longer be matched against a summary, which would drop them).
      if (this.livePieces.length > MAX_LIVE_PIECES) this.livePieces.shift();
      this.lastPieceAt = now;
      // The row's count moves with the piece, before the next state says so.
      const row = this.state && this.state.row;
      if (row && row.reference === msg.reference && row.index === msg.row && Number(msg.piece) > row.done)
        row.done = Number(msg.piece);
      this.news(now);
      return true;
    }

    takeSummary(msg, retained, now) {
      if (msg.station) this.id = msg.station;
      if (msg.name) this.name = msg.name;
      const made = parseTime(msg.time);
      if (this.summary && made !== null && parseTime(this.summary.time) > made &&
          this.summary.series === msg.series) return;
      this.summary = msg;
      const last = msg.last_seq || 0;
      const from = this.shiftFrom();
      this.livePieces = this.livePieces.filter((p) => p.series === msg.series && p.seq > last &&
        (p.bookedAt === null || p.bookedAt >= from));
      this.extra = { pieces: this.livePieces.length, cm: 0 };
      for (const p of this.livePieces) this.extra.cm += p.measured;
      const lastPiece = parseTime(msg.last_piece);
      if (lastPiece !== null && (this.lastPieceAt === null || lastPiece > this.lastPieceAt))
        this.lastPieceAt = lastPiece;
      this.news(retained ? made : now);
    }

    shiftFrom() {
      const from = this.summary && this.summary.shift ? parseTime(this.summary.shift.from) : null;
      return from === null ? -Infinity : from;
    }

    // The shift's figures: the summary's, and the pieces booked since it.
    shift() {
      const s = this.summary;
      let pieces = s ? Number(s.pieces) || 0 : 0;
      let cm = s ? Math.round((Number(s.metres) || 0) * 100) : 0;
      let deviations = s && Array.isArray(s.deviations) ? s.deviations.slice(-MAX_DEVIATIONS) : [];
      pieces += this.extra.pieces;
      cm += this.extra.cm;
      for (const p of this.livePieces.slice(-MAX_DEVIATIONS)) if (p.deviation !== null) deviations.push(p.deviation);
      if (deviations.length > MAX_DEVIATIONS) deviations = deviations.slice(-MAX_DEVIATIONS);
      return { pieces, cm, deviations, outOfTolerance: s ? s.out_of_tolerance : null };
    }
  }

  // ---- The view: one tile ----
  const template = document.getElementById('plantilla-linea');
  const container = document.getElementById('lineas');
  const tiles = new Map(); // topic level -> {station, view}

  function makeView(level) {
    const root = template.content.firstElementChild.cloneNode(true);
    root.dataset.station = stationFromLevel(level);
    const part = (cls) => root.querySelector('.' + cls);
    const view = { root, shown: new Map() };
    for (const cls of ['l-nombre', 'l-edad', 'l-consola', 'l-plc', 'l-simulacion', 'l-fin', 'l-consola-info',
      'l-maquina', 'l-marcha', 'l-puerta', 'l-fila', 'l-referencia', 'l-longitud', 'l-piezas', 'l-piezas-barra', 'l-hechas',
      'l-contador', 'l-contador-valor', 'l-contador-pre', 'l-contador-barra', 'l-turno-titulo', 'l-turno-piezas',
      'l-turno-metros', 'l-turno-fuera', 'l-desvios', 'l-desvios-texto', 'l-aviso'])
      view[cls] = part(cls);
    view.polyline = root.querySelector('.desvio-linea');
    return view;
  }

  // Writes only what differs from what the element shows.
  function set(view, key, apply, value) {
    if (view.shown.get(key) === value) return;
    view.shown.set(key, value);
    apply(value);
  }
  function text(view, cls, value) { set(view, cls + ':t', (v) => { view[cls].textContent = v; }, value); }
  function hidden(view, cls, value) { set(view, cls + ':h', (v) => { view[cls].hidden = v; }, value); }
  function cls(view, el, key, value) { set(view, key, (v) => { el.className = v; }, value); }
  function width(view, el, key, fraction) {
    const pct = (Math.max(0, Math.min(1, fraction)) * 100).toFixed(1) + '%';
    set(view, key, (v) => { el.style.width = v; }, pct);
  }

  function insertTile(level, entry) {
    let before = null;
    for (const el of container.children) {
      if (compareStations(el.dataset.station, entry.view.root.dataset.station) > 0) { before = el; break; }
    }
    container.insertBefore(entry.view.root, before);
    document.getElementById('sin-lineas').hidden = true;
    fitLater();
  }

  // The largest scale (zoom of the tiles' grid) at which the whole page fits the window's height,
  // found in a few halvings; each try is one layout, and it runs only when a line comes, the
  // window changes size, or every few seconds (a tile grows when it shows a notice).
  let fitAsked = false;
  function fitLater() {
    if (!fitAsked) { fitAsked = true; setTimeout(fit, 0); }
  }
  function fit() {
    fitAsked = false;
    const page = document.documentElement;
    const fits = () => page.scrollHeight <= window.innerHeight;
    if (!fitToScreen || window.innerWidth < FIT_MIN_WIDTH) { container.style.zoom = ''; return; }
    container.style.zoom = '1';
    if (fits()) return;
    let good = FIT_SMALLEST, bad = 1;
    for (let i = 0; i < 7; i++) {
      const tried = (good + bad) / 2;
      container.style.zoom = String(tried);
      if (fits()) good = tried; else bad = tried;
    }
    container.style.zoom = String(good);
  }
  window.addEventListener('resize', fitLater);
  setInterval(fitLater, 5000);

  function tileFor(level) {
    let entry = tiles.get(level);
    if (!entry) {
      entry = { station: new Station(stationFromLevel(level), level), view: makeView(level) };
      tiles.set(level, entry);
      insertTile(level, entry);
    }
    return entry;
  }

  function draw(entry, now) {
    const st = entry.station;
    const v = entry.view;
    const s = st.state;
    const gone = st.online === false;
    const link = s ? s.link : null;
    const rowRunning = !!(s && s.row);

    text(v, 'l-nombre', st.name || st.id);
    text(v, 'l-edad', st.newsAt === null ? 'sin noticias' : age(st.newsAt, now));

    // The console.
    text(v, 'l-consola', gone ? 'SIN CONSOLA' : st.online ? 'EN LÍNEA' : '…');
    cls(v, v['l-consola'], 'consola', 'chip l-consola ' + (gone ? 'malo' : st.online ? 'bueno' : 'neutro'));
    let info = '';
    if (gone) {
      if (st.goneAt !== null) info = 'Consola perdida a las ' + when(st.goneAt) + ' (cuando lo supo el tablero)';
      else if (st.newsAt !== null) info = 'Consola perdida; última noticia a las ' + when(st.newsAt);
      else info = 'Consola perdida antes de abrir el tablero';
    }
    text(v, 'l-consola-info', info);
    hidden(v, 'l-consola-info', !info);

    // The PLC link: what the console last said of it (kept, dimmed, once the console is gone).
    let plc = '—', plcClass = 'neutro';
    if (link === 'connected') { plc = 'PLC CONECTADO'; plcClass = 'bueno'; }
    else if (link === 'lost') { plc = 'SIN COMUNICACIÓN'; plcClass = 'malo'; }
    else if (link === 'none') { plc = 'ESTACIÓN NO SELECCIONADA'; plcClass = 'neutro'; }
    text(v, 'l-plc', plc);
    // Once the console is gone its last word on the PLC is history: shown, but not in colour.
    cls(v, v['l-plc'], 'plc', 'chip l-plc ' + (gone ? 'neutro apagado' : plcClass));
    hidden(v, 'l-plc', !s);
    hidden(v, 'l-simulacion', !(s && s.simulation && !gone));
    hidden(v, 'l-fin', !(s && s.end_of_measure && link === 'connected' && !gone));

    const live = s && link === 'connected' && !gone;
    text(v, 'l-marcha', !s ? '' : s.machine_running ? 'EN MARCHA' : 'PARADA');
    cls(v, v['l-marcha'], 'marcha', 'l-marcha ' + (live ? (s.machine_running ? 'bueno-texto' : 'aviso-texto') : 'apagado'));
    text(v, 'l-puerta', !s ? '' : s.guard_closed ? 'Puerta cerrada' : 'PUERTA ABIERTA');
    cls(v, v['l-puerta'], 'puerta', 'l-puerta ' + (live ? (s.guard_closed ? '' : 'aviso-texto') : 'apagado'));
    hidden(v, 'l-maquina', !s || link !== 'connected' && link !== 'lost');

    // What it cuts.
    if (rowRunning) {
      const row = s.row;
      text(v, 'l-referencia', String(row.reference));
      text(v, 'l-longitud', metres(Number(row.length) || 0));
      text(v, 'l-hechas', integer.format(row.done) + ' / ' + integer.format(row.pieces));
      width(v, v['l-piezas-barra'], 'piezas-barra', row.pieces > 0 ? row.done / row.pieces : 0);
    } else {
      text(v, 'l-referencia', s ? 'Sin fila en marcha' : '');
      text(v, 'l-longitud', '');
      text(v, 'l-hechas', '');
      width(v, v['l-piezas-barra'], 'piezas-barra', 0);
    }
    hidden(v, 'l-piezas', !rowRunning);
    hidden(v, 'l-fila', !s);
    const showCounter = !!(s && link !== 'none');
    hidden(v, 'l-contador', !showCounter);
    if (showCounter) {
      text(v, 'l-contador-valor', metres(Number(s.counter) || 0));
      text(v, 'l-contador-pre', s.preselection ? '→ ' + metres(Number(s.preselection)) : 'sin preselección');
      width(v, v['l-contador-barra'], 'contador-barra', s.preselection > 0 ? s.counter / s.preselection : 0);
      cls(v, v['l-contador'], 'contador', 'l-contador' + (live ? '' : ' apagado'));
    }

    // The shift so far.
    const shift = st.shift();
    const sum = st.summary;
    let title;
    if (sum && sum.shift) {
      const from = parseTime(sum.shift.from), to = parseTime(sum.shift.to);
      const span = from !== null && to !== null ? clockShort.format(from) + '–' + clockShort.format(to) : '';
      title = (to !== null && to <= now ? 'Turno terminado ' : 'Turno ') + span;
    } else {
      title = 'Desde las ' + clockShort.format(st.liveSince) + ' (sin resumen de turno de la consola)';
    }
    text(v, 'l-turno-titulo', title);
    text(v, 'l-turno-piezas', integer.format(shift.pieces) + (shift.pieces === 1 ? ' pieza' : ' piezas'));
    text(v, 'l-turno-metros', number2.format(shift.cm / 100) + ' m');
    const oot = shift.outOfTolerance;
    text(v, 'l-turno-fuera', oot === null || oot === undefined ? '' : integer.format(oot) + ' fuera de tolerancia');
    cls(v, v['l-turno-fuera'], 'fuera', 'l-turno-fuera' + (oot > 0 ? ' aviso-texto' : ''));
    hidden(v, 'l-turno-fuera', oot === null || oot === undefined);
    drawDeviations(v, shift.deviations);

    // Amber: a row runs and nothing was cut for longer than the setting. Red: gone or no PLC.
    let alarm = '', notice = '';
    if (gone) { alarm = 'rojo'; notice = 'SIN CONSOLA'; }
    else if (link === 'lost') { alarm = 'rojo'; notice = 'SIN COMUNICACIÓN CON EL PLC'; }
    else if (rowRunning && st.online) {
      const since = Math.max(st.lastPieceAt || 0, st.rowSeenAt || 0);
      if (since && now - since > idleMs) {
        alarm = 'ambar';
        notice = 'Sin cortar desde hace ' + age(since, now).replace('hace ', '');
      }
    }
    cls(v, v.root, 'alarma', 'linea' + (alarm ? ' ' + alarm : ''));
    text(v, 'l-aviso', notice);
    hidden(v, 'l-aviso', !notice);
  }

  function drawDeviations(v, deviations) {
    const key = deviations.join(',');
    set(v, 'desvios', () => {
      const n = deviations.length;
      let scale = 1;
      for (const d of deviations) scale = Math.max(scale, Math.abs(d));
      const points = deviations.map((d, i) => {
        const x = n > 1 ? (i * 300) / (n - 1) : 150;
        const y = 30 - (d / scale) * 26;
        return x.toFixed(1) + ',' + y.toFixed(1);
      });
      v.polyline.setAttribute('points', points.join(' '));
      const lastFew = deviations.slice(-5).map((d) => (d > 0 ? '+' : '') + integer.format(d)).join(' ');
      v['l-desvios-texto'].textContent = n ? 'Desvíos (cm), últimas: ' + lastFew + '  ·  máx. ±' + integer.format(scale) : 'Sin piezas';
    }, key);
  }

  // ---- Drawing: marked tiles, once a frame ----
  const dirty = new Set();
  let frameAsked = false;
  function mark(entry, arrivedAt, sourceMs) {
    const st = entry.station;
    if (st.pendingSince === null) { st.pendingSince = arrivedAt; st.pendingSource = sourceMs; }
    dirty.add(entry);
    askFrame();
  }
  function askFrame() {
    if (!frameAsked) { frameAsked = true; requestAnimationFrame(frame); }
  }
  function frame() {
    frameAsked = false;
    const t0 = performance.now();
    const now = Date.now();
    for (const entry of dirty) {
      draw(entry, now);
      const st = entry.station;
      if (st.pendingSince !== null) {
        const drawnAt = performance.now();
        stats.toScreen.add(drawnAt - st.pendingSince);
        if (st.pendingSource !== null) stats.fromSource.add(performance.timeOrigin + drawnAt - st.pendingSource);
        st.pendingSince = null;
        st.pendingSource = null;
      }
    }
    dirty.clear();
    stats.frames++;
    stats.draw.add(performance.now() - t0);
  }
  // The ages and the amber alarm move with time alone.
  setInterval(() => {
    for (const entry of tiles.values()) dirty.add(entry);
    document.getElementById('reloj').textContent = clock.format(Date.now());
    askFrame();
  }, 1000);

  // ---- Messages ----
  function onMessage(topic, payload, packet) {
    const arrivedAt = performance.now();
    stats.messages++;
    const parts = topic.split('/');
    const leaf = parts[parts.length - 1];
    const level = parts[parts.length - 2];
    let msg;
    try { msg = JSON.parse(new TextDecoder().decode(payload)); } catch (e) { return; }
    if (!msg || typeof msg !== 'object' || parts.length < 3) return;
    const entry = tileFor(level);
    const now = Date.now();
    const retained = !!packet.retain;
    let source = null;
    if (leaf === 'state') {
      entry.station.takeState(msg, retained, now);
      if (!retained && msg.online !== false) source = parseTime(msg.time);
    } else if (leaf === 'pieces') {
      if (!entry.station.takePiece(msg, now)) return;
      source = parseTime(msg.time);
    } else if (leaf === 'shift') {
      entry.station.takeSummary(msg, retained, now);
    } else if (leaf === 'events') {
      entry.station.news(now);
    } else {
      return;
    }
    mark(entry, arrivedAt, retained ? null : source);
    stats.handle.add(performance.now() - arrivedAt);
  }

  // ---- The connection ----
  const status = document.getElementById('estado-conexion');
  const dialog = document.getElementById('acceso');
  const form = document.getElementById('acceso-form');
  const formError = document.getElementById('acceso-error');
  let client = null;

  function showStatus(textValue, kind) {
    status.textContent = textValue;
    status.className = 'estado-conexion ' + kind;
  }

  function storedLogin() {
    try { return JSON.parse(sessionStorage.getItem(LOGIN_KEY) || 'null'); } catch (e) { return null; }
  }

  function askLogin(message) {
    formError.textContent = message || '';
    const login = storedLogin();
    document.getElementById('acceso-usuario').value = login ? login.user : '';
    document.getElementById('acceso-clave').value = '';
    if (!dialog.open) dialog.showModal();
    document.getElementById(login ? 'acceso-clave' : 'acceso-usuario').focus();
  }

  form.addEventListener('submit', () => {
    const login = {
      user: document.getElementById('acceso-usuario').value,
      password: document.getElementById('acceso-clave').value,
    };
    sessionStorage.setItem(LOGIN_KEY, JSON.stringify(login));
    connect(login);
  });

  // CONNACK codes of a login the broker does not take: MQTT 3.1.1 (4, 5) and 5 (0x86, 0x87, 0x8C).
  const REFUSALS = new Set([4, 5, 0x86, 0x87, 0x8c]);

  function connect(login) {
    if (client) { client.removeAllListeners(); client.end(true); client = null; }
    showStatus('Conectando con ' + brokerUrl + '…', 'conectando');
    const options = {
      protocolVersion: 5,
      clean: true,
      clientId: 'tablero-' + Math.random().toString(16).slice(2, 10),
      reconnectPeriod: 2000,
      connectTimeout: 8000,
      keepalive: 20,
      resubscribe: true,
    };
    if (login && login.user) { options.username = login.user; options.password = login.password; }
    const c = mqtt.connect(brokerUrl, options);
    client = c;
    window.boardClient = c;
    c.on('connect', () => {
      showStatus('Conectado · ' + brokerUrl + ' · prefijo «' + prefix + '»', 'conectado');
      c.subscribe(['state', 'shift', 'pieces', 'events'].map((leaf) => prefix + '/+/' + leaf), { qos: 0 }, (err) => {
        if (err) showStatus('El servidor no deja leer «' + prefix + '/…»: ' + err.message, 'error');
      });
    });
    c.on('message', onMessage);
    c.on('error', (err) => {
      if (REFUSALS.has(err && err.code)) {
        c.end(true);
        showStatus('El servidor rechazó el acceso: usuario o contraseña incorrectos, o sin permiso.', 'error');
        askLogin('El servidor rechazó el usuario o la contraseña (código ' + err.code + ').');
      }
    });
    c.on('offline', () => {
      if (client === c && !dialog.open) showStatus('Sin conexión con el servidor… reintentando (' + brokerUrl + ')', 'error');
    });
    c.on('reconnect', () => {
      if (client === c) showStatus('Sin conexión con el servidor… reintentando (' + brokerUrl + ')', 'error');
    });
  }

  const login = storedLogin();
  if (brokerProblem) showStatus(brokerProblem, 'error');
  else if (login) connect(login);
  else { showStatus('Falta el acceso al servidor.', 'conectando'); askLogin(''); }
  document.getElementById('reloj').textContent = clock.format(Date.now());
})();
