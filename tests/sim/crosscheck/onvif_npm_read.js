// Reads a simulated ONVIF device with the npm "onvif" package, an ONVIF client written by others:
// media and media2 profiles, stream and snapshot addresses, OSD items and presets. Prints one JSON
// line with what it read.
//   node onvif_npm_read.js <node_modules folder> <host> <port> <user> <password>
'use strict';

const path = require('path');
const [modules, host, port, username, password] = process.argv.slice(2);
const { Cam } = require(path.join(modules, 'onvif'));

function call(cam, method, ...args) {
    return new Promise((resolve, reject) => {
        cam[method](...args, (err, result) => (err ? reject(new Error(method + ': ' + err.message))
                                                  : resolve(result)));
    });
}

async function readMedia(cam, media2) {
    cam.media2Support = media2;
    const profiles = await call(cam, 'getProfiles');
    const out = [];
    for (const profile of profiles) {
        const token = profile.$.token;
        const stream = await call(cam, 'getStreamUri', { profileToken: token, protocol: 'RTSP' });
        const snapshot = await call(cam, 'getSnapshotUri', { profileToken: token });
        const encoder = profile.videoEncoderConfiguration || {};
        out.push({ token, name: profile.name, encoding: encoder.encoding,
                   stream: stream.uri, snapshot: snapshot.uri });
    }
    return out;
}

async function main() {
    const cam = new Cam({ hostname: host, port: Number(port), username, password,
                          autoconnect: false, timeout: 5000 });
    await call(cam, 'getSystemDateAndTime');
    await call(cam, 'getServices', true);
    const media = await readMedia(cam, false);
    const media2 = await readMedia(cam, true);
    cam.media2Support = false;
    const osds = await call(cam, 'getOSDs');
    const presets = await call(cam, 'getPresets', { profileToken: media[0].token });
    console.log(JSON.stringify({
        media, media2,
        osds: osds.getOSDsResponse.OSDs.map((osd) => ({
            token: osd.$.token, source: osd.videoSourceConfigurationToken,
            type: osd.type, position: osd.position.type,
            plain_text: osd.textString.plainText === undefined ? null : osd.textString.plainText })),
        presets,
    }));
}

main().catch((err) => { console.error(err.message); process.exit(1); });
