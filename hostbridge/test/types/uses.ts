// Compiled, never run: every declaration used as a host would, and the misuses the declarations
// must refuse (each marked with @ts-expect-error, so tsc fails when one is accepted).
import ld = require('../..');

ld.Init();
const init: ld.Answer = ld.verifyInit({ livingType: 6235, textColor: '#222222', progressWidth: 6, autoUploadVeirfyMsg: true });
const message: string = init.data;
ld.setCloudHost('cloud.example.com:8443');
ld.setCloudCaFile('/etc/ssl/cloud.pem');
ld.setCloudTimeoutMillis(30000);
ld.setRecordVideo(true, '/tmp/videos');
ld.setUploadSessionVideo(true);
ld.setSource('video:clip.mp4');
ld.verifyInit({ livingType: 6, language: 'en', photosensitivityNotice: false });
const shown: string = ld.displayText(init.msg, 'en') + ld.displayText(init.msg);
void shown;
ld.startLivingDetect({ token: message }, (answer: ld.Answer, keepAlive: boolean) => {
  if (answer.code === 'KLD_SUCCESS' && !keepAlive) console.log(answer.data);
});

async function session(token: string): Promise<string> {
  const first = await ld.promises.verifyInit({ livingType: 26 });
  const answer = await ld.promises.startLivingDetect({ token });
  return first.code + answer.code;
}
void session;

// @ts-expect-error livingType is required
ld.verifyInit({ textColor: '#000000' });
// @ts-expect-error the token is text
ld.startLivingDetect({ token: 42 }, () => {});
// @ts-expect-error a callback is required beside the options
ld.startLivingDetect({ token: 'x' });
// @ts-expect-error the spelling of the upload key is the library's own
ld.verifyInit({ livingType: 2, autoUploadVerifyMsg: true });
// @ts-expect-error the screen speaks Chinese or English only
ld.verifyInit({ livingType: 6, language: 'fr' });
// @ts-expect-error the notice setting is a boolean
ld.verifyInit({ livingType: 6, photosensitivityNotice: 'off' });
