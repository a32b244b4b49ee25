// The npm "onvif" package as the peer of the requests bench: a Cam connects, then (unless the
// count is 0) reads the device information and the network interfaces `count` times in turn. One
// JSON line gives the connect time in milliseconds, the process CPU time of the reads per read
// pair in microseconds, and the error of a failure.
//   node onvif_npm_requests.js <node_modules folder> <host> <user> <password> <port> <count>
'use strict';

const path = require('path');
const [modules, host, username, password, port, count] = process.argv.slice(2);
const { Cam } = require(path.join(modules, 'onvif'));

const rounds = Number(count);
const started = process.hrtime.bigint();
const cam = new Cam({ hostname: host, port: Number(port), username, password, timeout: 5000 },
    (err) => {
        if (err) {
            console.log(JSON.stringify({ error: String(err.message || err) }));
            return;
        }
        const connectMs = Number(process.hrtime.bigint() - started) / 1e6;
        const cpuBefore = process.cpuUsage();
        let left = rounds;
        const next = () => {
            if (left === 0) {
                const cpu = process.cpuUsage(cpuBefore);
                console.log(JSON.stringify({
                    connect_ms: connectMs,
                    cpu_us_per_call: rounds > 0 ? (cpu.user + cpu.system) / rounds : 0,
                }));
                return;
            }
            left -= 1;
            cam.getDeviceInformation((infoErr) => {
                if (infoErr) {
                    console.log(JSON.stringify({ error: String(infoErr.message || infoErr) }));
                    return;
                }
                cam.getNetworkInterfaces((netErr) => {
                    if (netErr) {
                        console.log(JSON.stringify({ error: String(netErr.message || netErr) }));
                        return;
                    }
                    next();
                });
            });
        };
        next();
    });
