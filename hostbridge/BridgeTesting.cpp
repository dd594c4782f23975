// Test-only exports: the settings verifyInit changes, and HostAppViewUtil over real containers.
#include <kylivingdetection/KyLivingDetectionManager.h>

#include <string>

#include "BridgeUIThread.h"
#include "HostAppViewUtil.h"
#include "KyLivingDetectionModule.h"
#include "platform/ui/KyNavigationController.h"
#include "platform/ui/KyTabBarController.h"
#include "platform/ui/KyWindow.h"

namespace {

// Gives a colour as the four-element array [r, g, b, a], each a float from 0 to 1 as KyColor keeps
// it, so a test can compare it with the colour text it handed to verifyInit.
Napi::Array colourArray(Napi::Env env, const KyColor& colour) {
  Napi::Array array = Napi::Array::New(env, 4);
  const float parts[] = {colour.r, colour.g, colour.b, colour.a};
  for (uint32_t i = 0; i < 4; ++i) array.Set(i, Napi::Number::New(env, parts[i]));
  return array;
}

// Reads back, without changing anything, the config flags and view-style values that verifyInit
// and the setters change, so a test can check what an options map did; the language comes back as
// its code.
Napi::Value settings(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const KyLivingViewStyle* style = KyLivingDetectionManager::LivingViewStyleInstance();
  Napi::Object answer = Napi::Object::New(env);
  answer.Set("autoUploadVerifyMsg", KyLivingDetectionManager::LivingConfigInstance()->GetIsAutoUploadVerifyMsg());
  answer.Set("uploadSessionVideo", KyLivingDetectionManager::LivingConfigInstance()->GetIsUploadSessionVideo());
  answer.Set("allowVirtualCamera", KyLivingDetectionManager::LivingConfigInstance()->GetIsAllowVirtualCamera());
  answer.Set("progressWidth", static_cast<double>(style->getProgressWidth()));
  answer.Set("backGroundColor", colourArray(env, style->getBackGroundColor()));
  answer.Set("textColor", colourArray(env, style->getTextColor()));
  answer.Set("language", KyLivingLanguageCode(style->getLanguage()));
  answer.Set("photosensitivityNotice", style->getPhotosensitivityNotice());
  return answer;
}

// A bare screen that differs from the others only by its title, which is what shownTitle answers.
std::shared_ptr<KyViewController> titled(const std::string& title) {
  auto controller = std::make_shared<KyViewController>();
  controller->setTitle(title);
  return controller;
}

// Builds a key window for the scenario and answers the title of the screen getViewController finds:
// "navigation" (list, then detail pushed), "presented" (navigation with a screen presented over it),
// "tabs" (second tab selected, holding a navigation container).
std::string shownTitle(const std::string& scenario) {
  // The navigation stack holds list below detail, so detail is its top screen in every scenario.
  auto navigation = KyNavigationController::initWithRootViewController(titled("list"));
  navigation->setTitle("navigation");
  navigation->pushViewController(titled("detail"), false);
  std::shared_ptr<KyViewController> root = navigation;
  if (scenario == "tabs") {
    auto tabs = std::make_shared<KyTabBarController>();
    // Index 1 selects the navigation container, not the plain first tab.
    tabs->setViewControllers({titled("first tab"), navigation});
    tabs->setSelectedIndex(1);
    root = tabs;
  }
  std::shared_ptr<KyWindow> window = KyWindow::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  // The screen is presented only after the window is key and visible, over the navigation
  // container.
  if (scenario == "presented") navigation->presentViewController(titled("presented"), false);
  std::shared_ptr<KyViewController> shown = HostAppViewUtil::getViewController();
  // An empty title stands for no screen found.
  return shown ? shown->title() : "";
}

Napi::Value shownScreen(const Napi::CallbackInfo& info) {
  // Any argument is coerced to text; the scenario is built on the UI thread while the JavaScript
  // thread waits for its title.
  const std::string scenario = info[0].ToString().Utf8Value();
  return Napi::String::New(info.Env(),
                           BridgeUIThread::shared().call<std::string>([scenario] { return shownTitle(scenario); }));
}

}  // namespace

Napi::Object makeBridgeTestingExports(Napi::Env env) {
  Napi::Object testing = Napi::Object::New(env);
  testing.Set("settings", Napi::Function::New(env, settings, "settings"));
  testing.Set("shownScreen", Napi::Function::New(env, shownScreen, "shownScreen"));
  addBridgeSessionScript(env, testing);
  return testing;
}
