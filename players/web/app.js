// The player's card, live from the host's laptop. Every text from the server is put in with
// textContent, never parsed as markup: titles come from file names and tags.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const match = location.pathname.match(/^\/c\/([A-Za-z0-9-]{1,40})$/);
  let code = match ? match[1] : '';
  let socket = null;
  let retries = 0;
  let retryTimer = 0;
  let last = null;
  const tapsKey = () => 'taps:' + code;
  let selfMark = localStorage.getItem('selfmark') === '1';

  const status = (text) => { $('status').textContent = text; };

  function loadTaps() {
    try {
      const taps = JSON.parse(localStorage.getItem(tapsKey()) || '[]');
      return Array.isArray(taps) ? taps.slice(0, 25).map(Boolean) : [];
    } catch (e) {
      return [];
    }
  }
  let taps = loadTaps();

  function buildGrid() {
    const body = $('cells');
    if (body.children.length) return;
    for (let row = 0; row < 5; row++) {
      const tr = document.createElement('tr');
      for (let col = 0; col < 5; col++) {
        const td = document.createElement('td');
        const button = document.createElement('button');
        const cell = row * 5 + col;
        button.type = 'button';
        button.id = 'cell-' + cell;
        button.setAttribute('aria-pressed', 'false');
        button.addEventListener('click', () => tap(cell));
        td.appendChild(button);
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
  }

  function tap(cell) {
    if (!selfMark || !last) return;
    taps[cell] = !taps[cell];
    localStorage.setItem(tapsKey(), JSON.stringify(taps));
    render(last);
  }

  function render(state) {
    last = state;
    buildGrid();
    $('join').hidden = true;
    $('card').hidden = false;
    $('heading').textContent = state.game;
    $('caption').textContent = 'Card ' + state.card;
    $('pattern').textContent = state.playing ? state.pattern : 'This card’s game is not being played now';
    for (let cell = 0; cell < 25; cell++) {
      const button = $('cell-' + cell);
      const title = String(state.titles[cell] ?? '');
      const free = title === 'FREE SPACE';
      const marked = free || (selfMark ? Boolean(taps[cell]) : Boolean(state.marked[cell]));
      button.textContent = title;
      button.setAttribute('aria-pressed', marked ? 'true' : 'false');
      button.setAttribute('aria-label', title + (marked ? ', marked' : ''));
    }
    $('answer').textContent = state.answer || '';
  }

  function showJoin(text) {
    $('card').hidden = true;
    $('join').hidden = false;
    status(text);
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function connect() {
    clearTimeout(retryTimer);
    if (!code) return showJoin('Type the code printed on your card.');
    if (socket && socket.readyState <= WebSocket.OPEN) return;
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
    socket.onopen = () => {
      retries = 0;
      status('Connected');
      send({ t: 'hello', code });
    };
    socket.onmessage = (event) => {
      let state;
      try {
        state = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      if (state.t === 'card') render(state);
      else if (state.t === 'unknown') showJoin('That code does not open a card. Check it and try again.');
    };
    socket.onclose = () => {
      socket = null;
      status('Connection lost: reconnecting…');
      // Bounded back-off; a phone waking up or coming back on the Wi-Fi tries at once (below).
      retries = Math.min(retries + 1, 6);
      retryTimer = setTimeout(connect, Math.min(10000, 250 * 2 ** retries));
    };
  }

  // After sleep or a Wi-Fi change: the console's state as it is now, not what was missed.
  function wake() {
    if (document.visibilityState !== 'visible') return;
    if (socket && socket.readyState === WebSocket.OPEN) send({ t: 'hello', code });
    else connect();
  }

  $('bingo').addEventListener('click', () => send({ t: 'claim' }));
  $('self').checked = selfMark;
  $('self').addEventListener('change', () => {
    selfMark = $('self').checked;
    localStorage.setItem('selfmark', selfMark ? '1' : '0');
    if (last) render(last);
  });
  $('join').addEventListener('submit', (event) => {
    event.preventDefault();
    code = $('code').value.replace(/[\s-]/g, '').toUpperCase();
    taps = loadTaps();
    history.replaceState(null, '', '/c/' + encodeURIComponent(code));
    if (socket && socket.readyState === WebSocket.OPEN) send({ t: 'hello', code });
    else connect();
  });
  document.addEventListener('visibilitychange', wake);
  window.addEventListener('online', wake);
  window.addEventListener('pageshow', wake);
  connect();
})();
