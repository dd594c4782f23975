// kyld cameras: this machine's V4L2 capture devices as the library sees them: their ids (for
// --source camera:ID), labels, classes and what the kernel says of them.
#include <cjson/cJSON.h>
#include <kylivingdetection/KyLivingCapture.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "Commands.h"

namespace {

// Gives "-" when there is no USB vendor; otherwise vendor:product, followed by the serial when it
// is known, as in 1234:abcd serial X1.
std::string usbText(const KyCameraInfo& camera) {
  if (camera.usbVendor.empty()) return "-";
  std::string text = camera.usbVendor + ":" + camera.usbProduct;
  if (!camera.usbSerial.empty()) text += " serial " + camera.usbSerial;
  return text;
}

// A camera that could not be asked prints only its id, path and reason; its other fields are not
// printed.
void printCamera(const KyCameraInfo& camera) {
  std::printf("%s  %s\n", camera.id.c_str(), camera.devicePath.c_str());
  if (!camera.unreadable.empty()) {
    std::printf("  cannot be asked: %s\n", camera.unreadable.c_str());
    return;
  }
  std::printf("  class   %s (%s)\n", kyCameraClassName(camera.cameraClass), camera.classReason.c_str());
  std::printf("  label   %s\n", camera.label.c_str());
  std::printf("  driver  %s   bus %s   usb %s\n", camera.driver.c_str(), camera.bus.c_str(), usbText(camera).c_str());
}

// Every string field is always present, empty when unknown, except unreadable, which appears only
// when set, so readers should test for that key.
cJSON* cameraJson(const KyCameraInfo& camera) {
  cJSON* item = cJSON_CreateObject();
  cJSON_AddStringToObject(item, "id", camera.id.c_str());
  cJSON_AddStringToObject(item, "device", camera.devicePath.c_str());
  cJSON_AddStringToObject(item, "label", camera.label.c_str());
  cJSON_AddStringToObject(item, "class", kyCameraClassName(camera.cameraClass));
  cJSON_AddStringToObject(item, "classReason", camera.classReason.c_str());
  cJSON_AddStringToObject(item, "driver", camera.driver.c_str());
  cJSON_AddStringToObject(item, "bus", camera.bus.c_str());
  cJSON_AddStringToObject(item, "usbVendor", camera.usbVendor.c_str());
  cJSON_AddStringToObject(item, "usbProduct", camera.usbProduct.c_str());
  cJSON_AddStringToObject(item, "usbSerial", camera.usbSerial.c_str());
  if (!camera.unreadable.empty()) cJSON_AddStringToObject(item, "unreadable", camera.unreadable.c_str());
  return item;
}

}  // namespace

int kyldCameras(KyldArgs args) {
  bool json = false;
  for (std::string_view argument : args) {
    // Any argument other than --json is refused; --json given twice is accepted.
    if (argument != "--json") return refuseCommandLine("cameras", unknownOption(argument));
    json = true;
  }
  const std::vector<KyCameraInfo> cameras = KyLivingCapture::listCameras();
  if (json) {
    cJSON* list = cJSON_CreateArray();
    for (const KyCameraInfo& camera : cameras) cJSON_AddItemToArray(list, cameraJson(camera));
    // The array owns each camera object, so deleting it frees them all; when printing fails, "[]"
    // is printed instead.
    char* printed = cJSON_PrintUnformatted(list);
    std::printf("%s\n", printed != nullptr ? printed : "[]");
    cJSON_free(printed);
    cJSON_Delete(list);
    return 0;
  }
  // Only the text form says that the list is empty; the JSON form prints an empty array.
  if (cameras.empty()) std::printf("no V4L2 capture device under /dev\n");
  for (const KyCameraInfo& camera : cameras) printCamera(camera);
  return 0;
}
