// The npm "onvif" package's Cam connect, as the peer of our device start: all cameras are made at
// once, each connects (its own sequence of requests), and one JSON line gives each camera's time
// from its construction to its connect callback, in milliseconds, and the failures with their distinct messages.
//   node onvif_npm_connect.js <node_modules folder> <host> <user> <password> <port>...
'use strict';

const path = require('path');
const [modules, host, username, password, ...ports] = process.argv.slice(2);
const { Cam } = require(path.join(modules, 'onvif'));

const times = [];
let failures = 0;
const errors = new Set();
let left = ports.length;
for (const port of ports) {
    const started = process.hrtime.bigint();
    // eslint-disable-next-line no-new
    new Cam({ hostname: host, port: Number(port), username, password, timeout: 5000 }, (err) => {
        if (err) {
            failures += 1;
            errors.add(String(err.message || err));
        } else {
            times.push(Number(process.hrtime.bigint() - started) / 1e6);
        }
        left -= 1;
        if (left === 0) {
            console.log(JSON.stringify({ times, failures, errors: [...errors] }));
        }
    });
}
