// The notice shown before a colour flash: the screen is about to change colour about three
// times a second, which can set off seizures in people with photosensitive epilepsy, so they
// are told before it starts and may leave. Its button (or Enter or Space) accepts it; when
// its countdown ends it accepts itself. Either way it hides and calls its handler once.
// UI thread only.
#pragma once

#include <kylivingdetection/KyLivingLanguage.h>

#include <functional>
#include <memory>

#include "platform/ui/KyLabel.h"
#include "platform/ui/KyMainLoop.h"
#include "platform/ui/KyView.h"

class KyFlashNoticeView : public KyView {
 public:
  // A notice filling `frame`, in the view style's colours and in `language`, counting down
  // from `seconds` once start() is called.
  static std::shared_ptr<KyFlashNoticeView> initWithFrame(KyRect frame, KyLivingLanguage language, int seconds,
                                                          std::function<void()> onAccept);
  KyFlashNoticeView(KyRect frame, KyLivingLanguage language, int seconds, std::function<void()> onAccept);
  ~KyFlashNoticeView() override;

  void start();
  void accept();
  bool isAccepted() const { return accepted_; }
  int secondsLeft() const { return secondsLeft_; }
  const std::shared_ptr<KyView>& button() const { return button_; }
  const std::shared_ptr<KyLabel>& bodyLabel() const { return body_; }

 private:
  void tick();
  void showSecondsLeft();

  KyLivingLanguage language_;
  int secondsLeft_;
  bool accepted_ = false;
  std::function<void()> onAccept_;
  std::shared_ptr<KyTimer> timer_;
  std::shared_ptr<KyLabel> heading_;
  std::shared_ptr<KyLabel> body_;
  std::shared_ptr<KyView> button_;
  std::shared_ptr<KyLabel> buttonLabel_;
};
