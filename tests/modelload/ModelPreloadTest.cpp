// The shared landmark model loads on a background thread as soon as a session is asked for,
// exactly once whoever asks. A program of its own: nothing may have loaded the model before.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "KyLivingDetectionViewController.h"
#include "dlibwrapper/EmbeddedModel.h"
#include "dlibwrapper/KyDlibWrapper.h"

namespace {

TEST(ModelPreload, AskingForASessionLoadsTheModelInTheBackgroundOnce) {
  ASSERT_FALSE(KyDlibWrapper::shareInstanceReady());
  auto father = std::make_shared<KyViewController>();
  auto controller = KyLivingDetectionViewController::initAndSetFatherView(father);

  // Nobody asks for the instance: it becomes ready by itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!KyDlibWrapper::shareInstanceReady() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(KyDlibWrapper::shareInstanceReady());

  // More sessions and callers on several threads find the same instance, loaded once: a second
  // load would have found the read position at the end of the model and failed.
  std::vector<const KyDlibWrapper*> seen(6);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      if (i % 2 == 0) KyDlibWrapper::preloadInBackground();
      seen[i] = &KyDlibWrapper::shareInstance();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<const KyDlibWrapper*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_TRUE(seen[0]->hasModel());
  EXPECT_EQ(kyvorinfo::morlin::dlib68pointmodelIndex, kyvorinfo::morlin::dlib68pointmodelLen);
}

}  // namespace
