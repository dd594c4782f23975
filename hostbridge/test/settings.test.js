'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const bridge = require('..');

test('the module sends the session video unless the host turns it off', () => {
  assert.equal(bridge._testing.settings().uploadSessionVideo, true);
  bridge.setUploadSessionVideo(false);
  assert.equal(bridge._testing.settings().uploadSessionVideo, false);
  bridge.setUploadSessionVideo(true);
});

test('virtual cameras are refused unless the host allows them', () => {
  assert.equal(bridge._testing.settings().allowVirtualCamera, false);
  bridge.setAllowVirtualCamera(true);
  assert.equal(bridge._testing.settings().allowVirtualCamera, true);
  bridge.setAllowVirtualCamera(false);
  assert.equal(bridge._testing.settings().allowVirtualCamera, false);
});

test('setters refuse arguments of the wrong kind before changing anything', () => {
  const refused = [
    () => bridge.setCloudHost(42),
    () => bridge.setCloudCaFile(undefined),
    () => bridge.setCloudTimeoutMillis('60000'),
    () => bridge.setCloudTimeoutMillis(0),
    () => bridge.setRecordVideo('yes'),
    () => bridge.setRecordVideo(true, 7),
    () => bridge.setUploadSessionVideo(1),
    () => bridge.setAllowVirtualCamera('yes'),
    () => bridge.setSource(null),
  ];
  for (const call of refused) assert.throws(call, TypeError, call.toString());
  bridge.setCloudHost('127.0.0.1:9');
  bridge.setCloudCaFile('/nonexistent.pem');
  bridge.setCloudTimeoutMillis(1500);
  bridge.setRecordVideo(false);
  bridge.setUploadSessionVideo(false);
});

test('setSource names what is wrong with an unknown source', () => {
  assert.throws(() => bridge.setSource('webcam'), /unknown source "webcam"/);
  bridge.setSource('video:/nonexistent/clip.mp4');  // files are opened when a session starts
});

test('the Promise forms resolve with the answer map, whatever its code', async () => {
  const init = await bridge.promises.verifyInit({ livingType: 26 });
  assert.equal(init.code, 'KLD_SUCCESS');
  assert.ok(init.data.startsWith('@IOS,2,8,0,'));
  const missing = await bridge.promises.startLivingDetect({});
  assert.deepEqual(missing, { code: 'KLD_PARAME_ERROR', data: '', msg: '未包括参数token', token: '' });
});
