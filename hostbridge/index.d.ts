// Type declarations of kylivingdetection, the face liveness-detection library for Node.js hosts.

/** The answer of every operation: the result code's name, data, message and token ("" when absent). */
export interface Answer {
  /** "KLD_SUCCESS", "KLD_FAILED", "KLD_PARAME_ERROR", "KLD_EXCEPTION", "KLD_TIMEOUT", "KLD_PERMISSION", "KLD_UNSUPPORT", "KLD_CANCEL" or "KLD_VIRTUAL_CAMERA". */
  code: string;
  /** verifyInit: the initialisation message for the cloud; a passed session: the verification message or the cloud's record id. */
  data: string;
  msg: string;
  token: string;
}

/** Options of verifyInit: the action list and, optionally, reporting, upload and the screen's colours ("#rrggbb"). */
export interface VerifyInitOptions {
  /** Up to four digits 1-6: 1 distance, 2 blink, 3 head shake, 4 nod, 5 mouth open, 6 colour flash. */
  livingType: number;
  uploadLogOnError?: boolean;
  /** Spelled so. */
  autoUploadVeirfyMsg?: boolean;
  backGroundColor?: string;
  progressStaGradient?: string;
  progressEndGradient?: string;
  progressBgColor?: string;
  progressBorderColor?: string;
  textColor?: string;
  progressWidth?: number;
  exitBtnColor?: string;
  ldtLabelNormalColor?: string;
  ldtLabelProcessColor?: string;
  ldtLabelCompleteColor?: string;
  /** The language of the screen's texts: "zh" (the default) or "en". Answers keep their msg as it is; see displayText. */
  language?: 'zh' | 'en';
  /** Before a colour flash (action 6) the screen shows a notice and waits until it is accepted or counts down (default true). */
  photosensitivityNotice?: boolean;
}

export interface StartLivingDetectOptions {
  /** The session token the cloud answered to the initialisation message. */
  token: string;
}

/** Loads the landmark model ahead of the first session. */
export function Init(): void;
/** The initialisation message for the cloud, with the options applied first. */
export function verifyInit(options: VerifyInitOptions): Answer;
/** Runs a session; the callback runs once, on the JavaScript thread, with keepAlive false. */
export function startLivingDetect(options: StartLivingDetectOptions,
                                  callback: (answer: Answer, keepAlive: boolean) => void): void;

/** The verification cloud's host name, optionally with ":port"; without one nothing is uploaded or reported. */
export function setCloudHost(host: string): void;
/** A PEM file of certificates trusted instead of the system's. */
export function setCloudCaFile(path: string): void;
/** The limit on connecting and on each whole request to the cloud. */
export function setCloudTimeoutMillis(millis: number): void;
/** Records sessions as H.264 video, into `directory` when given. */
export function setRecordVideo(on: boolean, directory?: string): void;
/**
 * Passed sessions also send their recording, sealed, for the cloud to judge the frames itself (on by default in this
 * module; off, the cloud judges only what the device computed, and a forged message passes).
 */
export function setUploadSessionVideo(on: boolean): void;
/**
 * Lets sessions run on a virtual camera (a loopback device, a software test driver), for development; off by default,
 * such a session is refused at once with "KLD_VIRTUAL_CAMERA".
 */
export function setAllowVirtualCamera(on: boolean): void;
/**
 * "camera" (the first physical colour camera), "camera:ID" (an id `kyld cameras` lists), "camera:DEVICE" (a /dev
 * path) or "video:FILE"; throws for anything else.
 */
export function setSource(source: string): void;
/** A library text (an answer's msg, a prompt) as the screen shows it: in `language`, or in the screen's language. */
export function displayText(text: string, language?: 'zh' | 'en'): string;

/** Promise forms: they resolve with the answer map, whatever its code. */
export const promises: {
  verifyInit(options: VerifyInitOptions): Promise<Answer>;
  startLivingDetect(options: StartLivingDetectOptions): Promise<Answer>;
};
