// Settings a JavaScript host makes besides the option maps: the verification cloud, recording
// and the source of the frames. Each setter checks its argument's kind and throws a TypeError
// for a wrong one, before anything changes.
#include <kylivingdetection/KyLivingCapture.h>
#include <kylivingdetection/KyLivingDetectionManager.h>
#include <kylivingdetection/KyLivingLanguage.h>

#include <optional>
#include <string>

#include "KyLivingDetectionModule.h"

namespace {

std::string textArgument(const Napi::CallbackInfo& info, const char* name) {
  if (!info[0].IsString()) throw Napi::TypeError::New(info.Env(), std::string(name) + " needs a string");
  return info[0].As<Napi::String>().Utf8Value();
}

Napi::Value setCloudHost(const Napi::CallbackInfo& info) {
  KyLivingDetectionManager::LivingConfigInstance()->SetCloudHost(textArgument(info, "setCloudHost"));
  return info.Env().Undefined();
}

Napi::Value setCloudCaFile(const Napi::CallbackInfo& info) {
  KyLivingDetectionManager::LivingConfigInstance()->SetCloudCaFile(textArgument(info, "setCloudCaFile"));
  return info.Env().Undefined();
}

Napi::Value setCloudTimeoutMillis(const Napi::CallbackInfo& info) {
  if (!info[0].IsNumber() || info[0].As<Napi::Number>().DoubleValue() <= 0) {
    throw Napi::TypeError::New(info.Env(), "setCloudTimeoutMillis needs a positive number");
  }
  KyLivingDetectionManager::LivingConfigInstance()->SetCloudTimeoutMillis(info[0].As<Napi::Number>().Int64Value());
  return info.Env().Undefined();
}

// setRecordVideo(on[, directory]): sessions are recorded into the directory (or the default one).
Napi::Value setRecordVideo(const Napi::CallbackInfo& info) {
  if (!info[0].IsBoolean()) throw Napi::TypeError::New(info.Env(), "setRecordVideo needs a boolean");
  if (!info[1].IsUndefined() && !info[1].IsString()) {
    throw Napi::TypeError::New(info.Env(), "setRecordVideo's directory must be a string");
  }
  KyLivingDetectionManager::LivingConfigInstance()->SetIsRecordLdtVideo(info[0].As<Napi::Boolean>().Value());
  if (info[1].IsString()) KyLivingDetectionManager::SetLdtVideoRootDirectory(info[1].As<Napi::String>().Utf8Value());
  return info.Env().Undefined();
}

// setUploadSessionVideo(on): passed sessions also send their sealed recording to the cloud.
Napi::Value setUploadSessionVideo(const Napi::CallbackInfo& info) {
  if (!info[0].IsBoolean()) throw Napi::TypeError::New(info.Env(), "setUploadSessionVideo needs a boolean");
  KyLivingDetectionManager::LivingConfigInstance()->SetIsUploadSessionVideo(info[0].As<Napi::Boolean>().Value());
  return info.Env().Undefined();
}

// setAllowVirtualCamera(on): sessions on a loopback or test camera run (for development) instead
// of being refused with KLD_VIRTUAL_CAMERA.
Napi::Value setAllowVirtualCamera(const Napi::CallbackInfo& info) {
  if (!info[0].IsBoolean()) throw Napi::TypeError::New(info.Env(), "setAllowVirtualCamera needs a boolean");
  KyLivingDetectionManager::LivingConfigInstance()->SetIsAllowVirtualCamera(info[0].As<Napi::Boolean>().Value());
  return info.Env().Undefined();
}

// setSource("camera" | "camera:ID" | "camera:DEVICE" | "video:FILE"); throws an Error naming what is wrong.
Napi::Value setSource(const Napi::CallbackInfo& info) {
  const std::string text = textArgument(info, "setSource");
  std::string error;
  if (!KyLivingCapture::useSourceText(text, error)) throw Napi::Error::New(info.Env(), error);
  return info.Env().Undefined();
}

// displayText(text[, language]): a library text (a result's msg, a prompt) as the screen shows
// it, in "zh" or "en", or in the screen's language when none is given.
Napi::Value displayText(const Napi::CallbackInfo& info) {
  const std::string text = textArgument(info, "displayText");
  KyLivingLanguage language = KyLivingDetectionManager::LivingViewStyleInstance()->getLanguage();
  if (!info[1].IsUndefined()) {
    const std::optional<KyLivingLanguage> asked =
        info[1].IsString() ? KyLivingLanguageFromCode(info[1].As<Napi::String>().Utf8Value()) : std::nullopt;
    if (!asked) throw Napi::TypeError::New(info.Env(), "displayText's language must be \"zh\" or \"en\"");
    language = *asked;
  }
  return Napi::String::New(info.Env(), KyLivingDisplayText(text, language));
}

}  // namespace

void addBridgeSettings(Napi::Env env, Napi::Object exports) {
  exports.Set("setCloudHost", Napi::Function::New(env, setCloudHost, "setCloudHost"));
  exports.Set("setCloudCaFile", Napi::Function::New(env, setCloudCaFile, "setCloudCaFile"));
  exports.Set("setCloudTimeoutMillis", Napi::Function::New(env, setCloudTimeoutMillis, "setCloudTimeoutMillis"));
  exports.Set("setRecordVideo", Napi::Function::New(env, setRecordVideo, "setRecordVideo"));
  exports.Set("setUploadSessionVideo", Napi::Function::New(env, setUploadSessionVideo, "setUploadSessionVideo"));
  exports.Set("setAllowVirtualCamera", Napi::Function::New(env, setAllowVirtualCamera, "setAllowVirtualCamera"));
  exports.Set("setSource", Napi::Function::New(env, setSource, "setSource"));
  exports.Set("displayText", Napi::Function::New(env, displayText, "displayText"));
}
