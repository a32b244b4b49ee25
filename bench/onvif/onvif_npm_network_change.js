// The npm "onvif" package as the peer of our batch network change: one camera after another, it
// connects (Cam), reads the network interfaces (for the interface's token), then makes the same
// changes as the program, in the program's order: the HTTP port, kept at the port the camera is
// reached on (SetNetworkProtocols, which the package has no call for, so its request is written
// here), the default gateway, and the interface's static address. The i-th camera gets the first
// address plus i. One JSON line gives the time of the whole batch in milliseconds, the cameras
// changed and the distinct errors.
//   node onvif_npm_network_change.js <node_modules folder> <host> <user> <password>
//        <first address> <prefix length> <gateway> <port>...
'use strict';

const path = require('path');
const [modules, host, username, password, firstAddress, prefix, gateway, ...ports] =
    process.argv.slice(2);
const { Cam } = require(path.join(modules, 'onvif'));

function nthAddress(first, n) {
    const octets = first.split('.').map(Number);
    octets[3] += n;
    return octets.join('.');
}

function setHttpPort(cam, port, callback) {
    cam._request({
        service: 'device',
        body: cam._envelopeHeader() +
            '<SetNetworkProtocols xmlns="http://www.onvif.org/ver10/device/wsdl">' +
            '<NetworkProtocols><Name xmlns="http://www.onvif.org/ver10/schema">HTTP</Name>' +
            '<Enabled xmlns="http://www.onvif.org/ver10/schema">true</Enabled>' +
            '<Port xmlns="http://www.onvif.org/ver10/schema">' + port + '</Port>' +
            '</NetworkProtocols></SetNetworkProtocols>' +
            cam._envelopeFooter(),
    }, (err) => callback(err));
}

// Connect, read, and change one camera; callback(err).
function changeOne(port, address, callback) {
    const cam = new Cam({ hostname: host, port: Number(port), username, password, timeout: 5000 },
        (err) => {
            if (err) {
                return callback(err);
            }
            cam.getNetworkInterfaces((err, interfaces) => {
                if (err) {
                    return callback(err);
                }
                const iface = interfaces[0];
                setHttpPort(cam, Number(port), (err) => {
                    if (err) {
                        return callback(err);
                    }
                    cam.setNetworkDefaultGateway({ IPv4Address: gateway }, (err) => {
                        if (err) {
                            return callback(err);
                        }
                        const link = iface.link && iface.link.adminSettings;
                        cam.setNetworkInterfaces({
                            interfaceToken: iface.$.token,
                            networkInterface: {
                                enabled: iface.enabled,
                                link: link,
                                MTU: iface.info && Number(iface.info.MTU),
                                IPv4: {
                                    enabled: true,
                                    manual: { address, prefixLength: Number(prefix) },
                                    DHCP: false,
                                },
                            },
                        }, (err) => callback(err));
                    });
                });
            });
        });
}

const errors = new Set();
let changed = 0;
const started = process.hrtime.bigint();
function next(index) {
    if (index === ports.length) {
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        console.log(JSON.stringify({ ms, changed, errors: [...errors] }));
        return;
    }
    changeOne(ports[index], nthAddress(firstAddress, index), (err) => {
        if (err) {
            errors.add(String(err.message || err));
        } else {
            changed += 1;
        }
        next(index + 1);
    });
}
next(0);
