// The npm "onvif" package's WS-Discovery, as the peer of our search: one probe, a fixed
// collection time, then one JSON line {found, seconds}.
//   node onvif_npm_probe.js <node_modules folder> <timeout ms> <interface>
const path = require('path');
const onvif = require(path.join(process.argv[2], 'onvif'));
const timeout = parseInt(process.argv[3], 10);
const started = process.hrtime.bigint();
onvif.Discovery.on('error', () => {});
onvif.Discovery.probe({timeout: timeout, resolve: false, device: process.argv[4]}, (err, cams) => {
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(JSON.stringify({found: cams ? cams.length : 0, seconds: seconds}));
});
