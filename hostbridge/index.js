'use strict';
// kylivingdetection: the face liveness-detection library for Node.js hosts.
//
// Loads the native module: the one built when this package was installed (build/Release), else
// the file KYLD_NODE_MODULE names, else one in the build tree of the project checkout this
// folder sits in. Adds Promise forms beside the callback ones.
const fs = require('node:fs');
const path = require('node:path');

const MODULE_NAME = 'kylivingdetection.node';

function candidates() {
  if (process.env.KYLD_NODE_MODULE) return [process.env.KYLD_NODE_MODULE];
  const installed = path.join(__dirname, 'build', 'Release', MODULE_NAME);
  const root = path.resolve(__dirname, '..');
  const checkoutBuilds = fs.existsSync(path.join(root, 'CMakeLists.txt'))
    ? fs.readdirSync(root).filter((name) => name.startsWith('build')).sort()
        .map((dir) => path.join(root, dir, 'hostbridge', MODULE_NAME))
    : [];
  return [installed, ...checkoutBuilds];
}

function load() {
  const found = candidates().find((file) => fs.existsSync(file));
  if (!found) {
    throw new Error('kylivingdetection.node is not built (looked for ' + candidates().join(', ') +
                    '); reinstall the package with the library installed where CMake finds it');
  }
  return require(found);
}

const native = load();

// The answer map of verifyInit, as a Promise.
function verifyInit(options) {
  return new Promise((resolve) => resolve(native.verifyInit(options)));
}

// The answer map of the session, once, as a Promise; a failed session resolves too, with its code.
function startLivingDetect(options) {
  return new Promise((resolve, reject) => {
    try {
      native.startLivingDetect(options, (answer) => resolve(answer));
    } catch (error) {
      reject(error);
    }
  });
}

native.promises = Object.freeze({ verifyInit, startLivingDetect });
module.exports = native;
