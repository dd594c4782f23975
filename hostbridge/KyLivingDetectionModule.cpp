/*
 * Exposes the library to Node. verifyInit turns a JavaScript options object into config and
 * view-style settings, then initialises with livingType and returns an answer object.
 * startLivingDetect checks the token, posts the session to the BridgeUIThread and delivers its
 * first result on the JavaScript thread through a thread-safe function. Options reads values by
 * kind and throws OptionError, which both entry points turn into a KLD_EXCEPTION answer instead of
 * a JavaScript exception. registerExports also adds the settings functions, turns session-video
 * upload on, and stops the UI thread on environment cleanup.
 */
#include "KyLivingDetectionModule.h"

#include <kylivingdetection/KyLandmarkEngine.h>
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingLanguage.h>
#include <kylivingdetection/KyLivingLog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "BridgeUIThread.h"
#include "HostAppViewUtil.h"

namespace {

// A value of the wrong kind; its text becomes the answer's message.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Wraps a JavaScript options object; a value that is not an object acts as an empty one. Ask has
// first, because the typed readers assume the object exists and the key is present.
class Options {
 public:
  explicit Options(const Napi::Value& value)
      : object_(value.IsObject() ? std::optional<Napi::Object>(value.As<Napi::Object>()) : std::nullopt) {}

  // Undefined and null count as absent, so {token: null} is treated as no token at all.
  bool has(const char* key) const {
    if (!object_ || !object_->Has(key)) return false;
    const Napi::Value value = object_->Get(key);
    return !value.IsUndefined() && !value.IsNull();
  }
  bool boolean(const char* key) const {
    const Napi::Value value = object_->Get(key);
    if (!value.IsBoolean()) throw OptionError(std::string("option ") + key + " is not a boolean");
    return value.As<Napi::Boolean>().Value();
  }
  // Only whole numbers survive the round trip: 2 becomes 2 and compares equal to 2.0, while 2.5
  // becomes 2, compares unequal and throws; NaN never compares equal and throws too.
  int32_t integer(const char* key) const {
    const Napi::Value value = object_->Get(key);
    if (!value.IsNumber()) throw OptionError(std::string("option ") + key + " is not an integer");
    const double number = value.As<Napi::Number>().DoubleValue();
    if (number != static_cast<double>(static_cast<int32_t>(number))) {
      throw OptionError(std::string("option ") + key + " is not an integer");
    }
    return static_cast<int32_t>(number);
  }
  // kind names the expected kind in the error text, e.g. "option token is not a text".
  std::string text(const char* key, const char* kind) const {
    const Napi::Value value = object_->Get(key);
    if (!value.IsString()) throw OptionError(std::string("option ") + key + " is not " + kind);
    return value.As<Napi::String>().Utf8Value();
  }

 private:
  std::optional<Napi::Object> object_;
};

using ColourSetter = KyLivingViewStyle* (KyLivingViewStyle::*)(std::string_view);

struct ColourOption {
  const char* key;
  ColourSetter setter;
};

// The style keys in the order they are applied; "progressWidth" sits between textColor and exitBtnColor.
constexpr ColourOption kColoursBeforeWidth[] = {
    {"backGroundColor", &KyLivingViewStyle::setBackGroundColor},
    {"progressStaGradient", &KyLivingViewStyle::setProgressStaGradient},
    {"progressEndGradient", &KyLivingViewStyle::setProgressEndGradient},
    {"progressBgColor", &KyLivingViewStyle::setProgressBgColor},
    {"progressBorderColor", &KyLivingViewStyle::setProgressBorderColor},
    {"textColor", &KyLivingViewStyle::setTextColor},
};
// These are applied after progressWidth, so a bad width leaves these colours untouched.
constexpr ColourOption kColoursAfterWidth[] = {
    {"exitBtnColor", &KyLivingViewStyle::setExitBtnColor},
    {"ldtLabelNormalColor", &KyLivingViewStyle::setLdtLabelNormalColor},
    {"ldtLabelProcessColor", &KyLivingViewStyle::setLdtLabelProcessColor},
    {"ldtLabelCompleteColor", &KyLivingViewStyle::setLdtLabelCompleteColor},
};

// Applies each present key in array order; the first value that is not a string throws and leaves
// the earlier ones set. The style pointer each setter returns is discarded.
void applyColours(const Options& options, const ColourOption* begin, const ColourOption* end) {
  KyLivingViewStyle* style = KyLivingDetectionManager::LivingViewStyleInstance();
  for (const ColourOption* option = begin; option != end; ++option) {
    if (options.has(option->key)) (style->*option->setter)(options.text(option->key, "a colour text"));
  }
}

// The screen's language ("zh" or "en") and whether it warns before the colour flash.
void applyScreenOptions(const Options& options) {
  KyLivingViewStyle* style = KyLivingDetectionManager::LivingViewStyleInstance();
  if (options.has("language")) {
    const std::string code = options.text("language", "\"zh\" or \"en\"");
    const std::optional<KyLivingLanguage> language = KyLivingLanguageFromCode(code);
    // A string other than the two known codes, e.g. "fr", passes the kind check but fails here.
    if (!language) throw OptionError("option language is not \"zh\" or \"en\"");
    style->setLanguage(*language);
  }
  if (options.has("photosensitivityNotice")) {
    style->setPhotosensitivityNotice(options.boolean("photosensitivityNotice"));
  }
}

// Applies the options one by one; a failure leaves those before it applied.
KyLivingDetectResult applyAndInitialise(const Options& options) {
  // The log upload starts only when the key is present and true; a non-boolean throws before any
  // other option is applied.
  if (options.has("uploadLogOnError") && options.boolean("uploadLogOnError")) KyLivingStartUpLog();
  if (options.has("autoUploadVeirfyMsg")) {
    KyLivingDetectionManager::LivingConfigInstance()->SetIsAutoUploadVerifyMsg(options.boolean("autoUploadVeirfyMsg"));
  }
  applyColours(options, std::begin(kColoursBeforeWidth), std::end(kColoursBeforeWidth));
  if (options.has("progressWidth")) {
    // The value must be a whole number; it is then stored as a float.
    const float width = static_cast<float>(options.integer("progressWidth"));
    KyLivingDetectionManager::LivingViewStyleInstance()->setProgressWidth(width);
  }
  applyColours(options, std::begin(kColoursAfterWidth), std::end(kColoursAfterWidth));
  applyScreenOptions(options);
  // livingType is read last, so a livingType of the wrong kind throws only after every other
  // option has been applied.
  return KyLivingDetectionManager::verifyInit(options.integer("livingType"));
}

void callHost(Napi::Env env, Napi::Function callback, std::nullptr_t*, KyLivingDetectResult* delivered) {
  // Takes ownership of the result allocated in deliverOnce, so it is freed even when there is no
  // environment or callback to call.
  std::unique_ptr<KyLivingDetectResult> result(delivered);
  if (env == nullptr || callback.IsEmpty()) return;
  try {
    callback.Call({KyLivingDetectionModule::answerMap(env, *result), Napi::Boolean::New(env, false)});
  } catch (const Napi::Error& error) {
    // The host's fault must not take the process down with it.
    std::fprintf(stderr, "kylivingdetection: the startLivingDetect callback threw: %s\n", error.Message().c_str());
  }
}

using SessionCallback = Napi::TypedThreadSafeFunction<std::nullptr_t, KyLivingDetectResult, callHost>;

// Hands the session's first result to the host callback and lets the process end afterwards.
KyLivingDetectCallback deliverOnce(SessionCallback host) {
  // Shared by every copy of the returned callback, so copies made by the library still deliver
  // only once.
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  auto shared = std::make_shared<SessionCallback>(std::move(host));
  return [delivered, shared](const KyLivingDetectResult& result) {
    // exchange sets the flag and returns its old value: the first call sees false and goes on, and
    // every later call sees true and returns.
    if (delivered->exchange(true)) return;
    // The result is copied to the heap because callHost runs later on the JavaScript thread;
    // callHost takes it over.
    shared->NonBlockingCall(new KyLivingDetectResult(result));
    // Dropping the single thread reference lets the thread-safe function finalise after the queued
    // call, so Node no longer waits on it.
    shared->Release();
  };
}

// Calls the callback synchronously on the JavaScript thread, before startLivingDetect returns, for
// answers that need no session.
void answerAtOnce(const Napi::Function& callback, const KyLivingDetectResult& result) {
  callback.Call({KyLivingDetectionModule::answerMap(callback.Env(), result), Napi::Boolean::New(callback.Env(), false)});
}

}  // namespace

Napi::Object KyLivingDetectionModule::answerMap(Napi::Env env, const KyLivingDetectResult& result) {
  Napi::Object answer = Napi::Object::New(env);
  answer.Set("code", result.getCodeStr());
  answer.Set("data", result.data());
  answer.Set("msg", result.msg());
  answer.Set("token", result.token().value_or(""));
  return answer;
}

Napi::Value KyLivingDetectionModule::Init(const Napi::CallbackInfo& info) {
  KyLandmarkEngine::preload();
  return info.Env().Undefined();
}

Napi::Value KyLivingDetectionModule::verifyInit(const Napi::CallbackInfo& info) {
  // A missing livingType is a parameter error, and a value of the wrong kind becomes KLD_EXCEPTION
  // with the OptionError text; either way an answer object is returned.
  const Options options(info[0]);
  KyLivingDetectResult result;
  if (!options.has("livingType")) {
    result = KyLivingDetectResult::initWithCode(KLD_PARAME_ERROR, "未包括参数livingType", "");
  } else {
    try {
      result = applyAndInitialise(options);
    } catch (const OptionError& error) {
      result = KyLivingDetectResult::initWithCode(KLD_EXCEPTION, error.what(), "");
    }
  }
  return answerMap(info.Env(), result);
}

Napi::Value KyLivingDetectionModule::startLivingDetect(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // Only a missing callback throws; a missing or wrong-kind token is answered through the callback
  // instead.
  if (!info[1].IsFunction()) throw Napi::TypeError::New(env, "startLivingDetect needs a callback function");
  const Napi::Function callback = info[1].As<Napi::Function>();
  const Options options(info[0]);
  if (!options.has("token")) {
    answerAtOnce(callback, KyLivingDetectResult::initWithCode(KLD_PARAME_ERROR, "未包括参数token", ""));
    return env.Undefined();
  }
  std::string token;
  try {
    token = options.text("token", "a text");
  } catch (const OptionError& error) {
    answerAtOnce(callback, KyLivingDetectResult::initWithCode(KLD_EXCEPTION, error.what(), ""));
    return env.Undefined();
  }
  // Holds the process open until the session answers; released right after the answer.
  KyLivingDetectCallback session = deliverOnce(SessionCallback::New(env, callback, "startLivingDetect", 0, 1));
  // The token and the session callback are captured by value because the session starts later on
  // the UI thread, where shownScreen must be called.
  BridgeUIThread::shared().post([token, session] {
    KyLivingDetectionManager::startDetect2(token, BridgeUIThread::shared().shownScreen(), session, 2);
  });
  return env.Undefined();
}

Napi::Object KyLivingDetectionModule::registerExports(Napi::Env env, Napi::Object exports) {
  // A JavaScript host sends the session's recording unless it says otherwise
  // (setUploadSessionVideo(false)): the cloud then judges the frames itself, where without it a
  // forged message passes. The library's own default stays off.
  KyLivingDetectionManager::LivingConfigInstance()->SetIsUploadSessionVideo(true);
  exports.Set("Init", Napi::Function::New(env, Init, "Init"));
  exports.Set("verifyInit", Napi::Function::New(env, verifyInit, "verifyInit"));
  exports.Set("startLivingDetect", Napi::Function::New(env, startLivingDetect, "startLivingDetect"));
  addBridgeSettings(env, exports);
#ifdef KYLD_BRIDGE_TESTING
  exports.Set("_testing", makeBridgeTestingExports(env));
#endif
  // Stops the UI loop when the environment is torn down, which also drops the headless window.
  env.AddCleanupHook([] { BridgeUIThread::shared().stop(); });
  return exports;
}

namespace {
Napi::Object registerModule(Napi::Env env, Napi::Object exports) {
  return KyLivingDetectionModule::registerExports(env, exports);
}
}  // namespace

NODE_API_MODULE(kylivingdetection, registerModule)
