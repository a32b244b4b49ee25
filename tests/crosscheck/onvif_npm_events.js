// The npm "onvif" package as an independent reader of the simulated device's event, search and
// replay services: a pull-point subscription with one pull, the recording summary and the replay
// address of each given recording. Prints one JSON line with what it read.
//   node onvif_npm_events.js <node_modules folder> <port> <user> <password> <token>...
const path = require('path');
const {Cam} = require(path.join(process.argv[2], 'onvif'));
const [port, username, password] = [parseInt(process.argv[3], 10), process.argv[4], process.argv[5]];
const tokens = process.argv.slice(6);

function list(value) {
    return value === undefined ? [] : Array.isArray(value) ? value : [value];
}

function items(group) {
    const found = {};
    for (const item of list(group && group.simpleItem)) {
        found[item.$.Name] = String(item.$.Value);
    }
    return found;
}

function fail(step, err) {
    console.log(JSON.stringify({error: step + ': ' + (err && err.message ? err.message : err)}));
    process.exit(1);
}

const cam = new Cam({hostname: '127.0.0.1', port: port, username: username, password: password,
                     autoconnect: false, preserveAddress: true, timeout: 10000});
const result = {};
cam.getSystemDateAndTime((err) => {
    if (err) return fail('GetSystemDateAndTime', err);
    cam.getServices(true, (err) => {
        if (err) return fail('GetServices', err);
        cam.createPullPointSubscription((err, subscription) => {
            if (err) return fail('CreatePullPointSubscription', err);
            result.subscription = subscription.subscriptionReference.address.href;
            cam.pullMessages({messageLimit: 10}, (err, data) => {
                if (err) return fail('PullMessages', err);
                result.messages = list(data.notificationMessage).map((m) => ({
                    topic: typeof m.topic === 'object' ? m.topic._ : m.topic,
                    source: items(m.message.message.source),
                    data: items(m.message.message.data),
                }));
                cam.getRecordingSummary((err, summary) => {
                    if (err) return fail('GetRecordingSummary', err);
                    result.summary = {
                        from: new Date(summary.dataFrom).toISOString(),
                        until: new Date(summary.dataUntil).toISOString(),
                        count: Number(summary.numberRecordings),
                    };
                    result.replay = {};
                    const next = (i) => {
                        if (i === tokens.length) {
                            console.log(JSON.stringify(result));
                            return;
                        }
                        cam.getReplayUri({recordingToken: tokens[i]}, (err, uri) => {
                            if (err) return fail('GetReplayUri ' + tokens[i], err);
                            result.replay[tokens[i]] = uri;
                            next(i + 1);
                        });
                    };
                    next(0);
                });
            });
        });
    });
});
