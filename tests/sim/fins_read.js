// Reads DM 1004 and CIO 0..1 from a FINS/UDP server with the omron-fins client and prints
// "dm1004=<n> cio0=<n> cio1=<n>". Usage: node fins_read.js MODULES_DIR HOST PORT
'use strict';
const path = require('path');
const [modulesDir, host, port] = process.argv.slice(2);
const fins = require(path.join(modulesDir, 'omron-fins'));

const client = fins.FinsClient(Number(port), host, { protocol: 'udp', timeout: 5000, SA1: 36, DA1: 7 });
const fail = (what) => { console.error('fins_read: ' + what); process.exit(1); };
client.on('error', (error) => fail(String(error)));
client.on('timeout', () => fail('timeout'));

function read(address, count) {
    return new Promise((resolve, reject) => {
        client.read(address, count, (err, msg) => {
            if (err) return reject(err);
            if (msg.timeout) return reject(new Error('timeout reading ' + address));
            if (msg.response.endCode !== '0000') return reject(new Error(address + ': end code ' + msg.response.endCode));
            resolve(msg.response.values);
        });
    });
}

// The client reports 'open' just before it counts itself connected: read on the next turn.
client.on('open', () => setImmediate(async () => {
    try {
        const dm = await read('D1004', 1);
        const cio = await read('CIO0', 2);
        console.log(`dm1004=${dm[0]} cio0=${cio[0]} cio1=${cio[1]}`);
        client.disconnect();
        process.exit(0);
    } catch (error) {
        fail(String(error && error.message || error));
    }
}));
