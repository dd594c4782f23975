/*
 * Keeps the process-wide session switches and the key type in a State struct held behind a
 * pointer. The constructor creates that State before init fills in the defaults. Each Set/Get pair
 * reads or writes one field of it. The integer setters keep only the lowest bit of their argument.
 */
#include <kylivingdetection/KyLivingConfig.h>

#include "KyLivingConfigState.h"

KyLivingConfig::KyLivingConfig() : state_(std::make_unique<State>()) { init(); }

KyLivingConfig::~KyLivingConfig() = default;

KyLivingConfig* KyLivingConfig::shareInstance() {
  // Never destroyed: components may still read it while the process exits.
  static KyLivingConfig* const instance = new KyLivingConfig();
  return instance;
}

// The defaults are: automatic upload of the verification message, deletion of the video at the
// next session and strict mode on; recording, per-type images, session-video upload and virtual
// cameras off; key type 0.
void KyLivingConfig::init() {
  state_->isAutoUploadVerifyMsg = true;
  state_->isRecordLdtVideo = false;
  state_->isDeleteVideoInNext = true;
  state_->useStrictMode = true;
  state_->isSaveImgEveryType = false;
  state_->isUploadSessionVideo = false;
  state_->isAllowVirtualCamera = false;
  state_->cryptKeyType = 0;
}

// Only bit 0 counts here and in every setter below: 1 and 3 turn the switch on, 0 and 2 turn it
// off.
void KyLivingConfig::SetIsAutoUploadVerifyMsg(int value) { state_->isAutoUploadVerifyMsg = (value & 1) != 0; }
bool KyLivingConfig::GetIsAutoUploadVerifyMsg() const { return state_->isAutoUploadVerifyMsg; }

void KyLivingConfig::SetIsRecordLdtVideo(int value) { state_->isRecordLdtVideo = (value & 1) != 0; }
bool KyLivingConfig::GetIsRecordLdtVideo() const { return state_->isRecordLdtVideo; }

void KyLivingConfig::SetIsDeleteVideoInNext(int value) { state_->isDeleteVideoInNext = (value & 1) != 0; }
bool KyLivingConfig::GetIsDeleteVideoInNext() const { return state_->isDeleteVideoInNext; }

void KyLivingConfig::SetIsUploadSessionVideo(int value) { state_->isUploadSessionVideo = (value & 1) != 0; }
bool KyLivingConfig::GetIsUploadSessionVideo() const { return state_->isUploadSessionVideo; }

void KyLivingConfig::SetIsAllowVirtualCamera(int value) { state_->isAllowVirtualCamera = (value & 1) != 0; }
bool KyLivingConfig::GetIsAllowVirtualCamera() const { return state_->isAllowVirtualCamera; }

void KyLivingConfig::SetUseStrictMode(int value) { state_->useStrictMode = (value & 1) != 0; }
bool KyLivingConfig::GetUseStrictMode() const { return state_->useStrictMode; }

void KyLivingConfig::SetIsSaveImgEveryType(int value) { state_->isSaveImgEveryType = (value & 1) != 0; }
bool KyLivingConfig::GetIsSaveImgEveryType() const { return state_->isSaveImgEveryType; }

// Unlike the switches, the key type is stored exactly as given, with no masking or range check.
void KyLivingConfig::SetKyCryptKeyType(int32_t value) { state_->cryptKeyType = value; }
int32_t KyLivingConfig::GetKyCryptKeyType() const { return state_->cryptKeyType; }
