// What a camera is, read through the kernel seam from what real drivers answer: the facts the
// library reads of each, its class, the list of a machine's cameras, the camera a session takes
// when none is named, and cameras named by id.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "platform/camera/KyCameraFacts.h"
#include "platform/camera/KyCaptureDevice.h"
#include "testsupport/CameraDriverAnswers.h"
#include "utils/CameraClassifier.h"

namespace {

// A kernel structure's text field: NUL-padded, and without a NUL when the text fills it.
template <size_t N>
void setField(uint8_t (&field)[N], const std::string& text) {
  // Zero-fills first so shorter text leaves NUL padding. Text of N bytes or more is cut to N,
  // leaving no terminator.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

// A kernel that answers for the devices of a table as their drivers do, and counts what is
// left open.
class FakeKernel {
 public:
  // Rows keep their table order; a row's index is stored against each descriptor opened on it.
  explicit FakeKernel(std::vector<CameraDriverAnswer> devices) : devices_(std::move(devices)) {}

  // Each hook captures this object, so the returned kernel must not outlive the FakeKernel.
  // Closing only forgets the descriptor, which lets openFds() see a node left open.
  KyCameraKernel kernel() {
    return {[this](const std::string& path) { return open(path); },
            [this](int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); },
            [this](int fd) { openFds_.erase(fd); },
            [this](const std::string& path) { return resolve(path); },
            [this](const std::string& path) { return readFile(path); },
            [this](const std::string& directory) { return list(directory); }};
  }
  size_t openFds() const { return openFds_.size(); }

 private:
  static constexpr int kFirstFd = 100;

  int open(const std::string& path) {
    for (size_t i = 0; i < devices_.size(); ++i) {
      if (devices_[i].devicePath() != path) continue;
      // A row set to fail returns its stored error instead of a descriptor and records nothing as
      // open.
      if (devices_[i].openError != 0) return devices_[i].openError;
      // Descriptor = 100 + 10 × row index + descriptors already open. For example, the first open
      // on row 1 gives 110, so rows do not collide while fewer than ten descriptors are open.
      const int fd = kFirstFd + static_cast<int>(i) * 10 + static_cast<int>(openFds_.size());
      openFds_[fd] = i;
      return fd;
    }
    // A path no row owns fails as a missing node would.
    return -ENOENT;
  }

  int ioctl(int fd, unsigned long request, void* argument) {
    auto found = openFds_.find(fd);
    // A descriptor that was closed or never opened gets -EBADF.
    if (found == openFds_.end()) return -EBADF;
    const CameraDriverAnswer& device = devices_[found->second];
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        setField(capability->driver, device.driver);
        setField(capability->card, device.card);
        setField(capability->bus_info, device.busInfo);
        capability->capabilities = device.capabilities;
        capability->device_caps = device.deviceCaps;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* format = static_cast<v4l2_fmtdesc*>(argument);
        // Only capture formats are listed; enumeration ends with -EINVAL once the index passes the
        // row's last format.
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || format->index >= device.formats.size()) return -EINVAL;
        format->pixelformat = device.formats[format->index];
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* asked = static_cast<v4l2_requestbuffers*>(argument);
        // A count of 0 frees this descriptor's buffers instead of asking for more.
        if (asked->count == 0) {
          buffers_.erase(fd);
          return 0;
        }
        // A row without buffer flags stands for a driver that will not give buffers.
        if (!device.bufferFlags) return -EBUSY;
        asked->count = 2;  // drivers round up to their minimum
        buffers_.insert(fd);
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        // A buffer can be queried only after REQBUFS has granted buffers on the same descriptor.
        if (!buffers_.contains(fd)) return -EINVAL;
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        // The MAPPED bit is added on top of the row's flags, while expectSameFacts still compares
        // timestampFlags with the row's own.
        buffer->flags = *device.bufferFlags | V4L2_BUF_FLAG_MAPPED;  // other flags are not the timestamps'
        return 0;
      }
      default:
        // Any other request gets -ENOTTY, the answer for an unsupported ioctl.
        return -ENOTTY;
    }
  }

  // Resolves three paths per row: the /dev node to itself, the class entry to the row's sysfs node
  // when it has one, and the entry's device link to deviceLink. Any other path is unresolved.
  std::optional<std::string> resolve(const std::string& path) const {
    for (const CameraDriverAnswer& device : devices_) {
      const std::string entry = "/sys/class/video4linux/" + device.node;
      if (path == device.devicePath()) return path;
      if (path == entry && !device.sysfsNode.empty()) return device.sysfsNode;
      if (path == entry + "/device") return device.deviceLink;
    }
    return std::nullopt;
  }

  // Serves USB identity files only for rows with a USB folder. Each value ends in a newline, and
  // serial is absent when the row has none.
  std::optional<std::string> readFile(const std::string& path) const {
    for (const CameraDriverAnswer& device : devices_) {
      if (device.usbFolder.empty()) continue;
      if (path == device.usbFolder + "/idVendor") return device.idVendor + "\n";
      if (path == device.usbFolder + "/idProduct") return device.idProduct + "\n";
      if (path == device.usbFolder + "/serial" && device.serial) return *device.serial + "\n";
    }
    return std::nullopt;
  }

  std::vector<std::string> list(const std::string& directory) const {
    // Non-camera names are mixed in and the list is reversed, so the table's nodes come out in
    // reverse order ahead of them. The library has to filter and order the directory itself.
    std::vector<std::string> names{"null", "vhci", "v4l-subdev0"};
    // Only /dev has entries; any other directory lists nothing.
    if (directory != "/dev") return {};
    for (const CameraDriverAnswer& device : devices_) names.push_back(device.node);
    std::reverse(names.begin(), names.end());  // directories come in no particular order
    return names;
  }

  std::vector<CameraDriverAnswer> devices_;
  std::map<int, size_t> openFds_;
  std::set<int> buffers_;
};

// Builds a machine from rows looked up by their text. The given order sets each row's index and so
// its descriptor numbers.
std::vector<CameraDriverAnswer> machineOf(std::initializer_list<const char*> rows) {
  std::vector<CameraDriverAnswer> devices;
  for (const char* row : rows) devices.push_back(cameraDriverAnswer(row));
  return devices;
}

void expectSameFacts(const KyCameraKernelFacts& read, const KyCameraKernelFacts& expected) {
  EXPECT_EQ(read.devicePath, expected.devicePath);
  EXPECT_EQ(read.driver, expected.driver);
  EXPECT_EQ(read.card, expected.card);
  EXPECT_EQ(read.busInfo, expected.busInfo);
  EXPECT_EQ(read.capabilities, expected.capabilities);
  EXPECT_EQ(read.deviceCaps, expected.deviceCaps);
  EXPECT_EQ(read.sysfsPath, expected.sysfsPath);
  EXPECT_EQ(read.usbVendor, expected.usbVendor);
  EXPECT_EQ(read.usbProduct, expected.usbProduct);
  EXPECT_EQ(read.usbSerial, expected.usbSerial);
  EXPECT_EQ(read.pixelFormats, expected.pixelFormats);
  EXPECT_EQ(read.timestampKnown, expected.timestampKnown);
  EXPECT_EQ(read.timestampFlags, expected.timestampFlags);
}

// For each row, the node must be closed again and an open failure passed back unchanged. A
// readable node's facts must match the row's. Only rows with an expected class count as capturing
// video, and their judgement's reason must contain the row's reason text.
TEST(CameraProvenance, EachDriversAnswersReadAndClassifiedThroughTheSeam) {
  for (const CameraDriverAnswer& device : cameraDriverAnswers()) {
    SCOPED_TRACE(device.what);
    FakeKernel fake({device});
    const KyCameraKernel kernel = fake.kernel();
    int openError = 0;
    std::optional<KyCameraKernelFacts> facts = readCameraFacts(kernel, device.devicePath(), &openError);
    EXPECT_EQ(fake.openFds(), 0u) << "the node is closed again";
    if (device.openError != 0) {
      EXPECT_FALSE(facts.has_value());
      EXPECT_EQ(openError, device.openError);
      continue;
    }
    ASSERT_TRUE(facts.has_value());
    expectSameFacts(*facts, device.facts());
    EXPECT_EQ(capturesVideo(*facts), device.expected.has_value());
    if (!device.expected) continue;
    const KyCameraJudgement judgement = classifyCamera(*facts);
    EXPECT_EQ(kyCameraClassName(judgement.cameraClass), std::string(kyCameraClassName(*device.expected)));
    EXPECT_NE(judgement.reason.find(device.reason), std::string::npos) << judgement.reason;
  }
}

// The label never decides: a loopback device named like the laptop's camera is still one, and the
// laptop's camera is a physical one whatever it is called.
TEST(CameraProvenance, TheLabelNeverDecides) {
  // The assertion makes sure the renamed loopback really carries the laptop's label before both
  // labels are swapped below.
  KyCameraKernelFacts renamedLoopback = cameraDriverAnswer("loopback device renamed").facts();
  KyCameraKernelFacts laptop = cameraDriverAnswer("laptop camera").facts();
  ASSERT_EQ(renamedLoopback.card, "Integrated Camera");
  for (const char* label : {"Integrated Camera", "Virtual Camera", "OBS Virtual Camera", ""}) {
    SCOPED_TRACE(label);
    renamedLoopback.card = label;
    laptop.card = label;
    EXPECT_EQ(classifyCamera(renamedLoopback).cameraClass, KyCameraClass::Virtual);
    EXPECT_EQ(classifyCamera(laptop).cameraClass, KyCameraClass::Physical);
  }
}

TEST(CameraProvenance, AMachinesCamerasAreListedWithIdsAndTheDefaultIsAPhysicalColourOne) {
  struct Case {
    const char* what;
    std::vector<CameraDriverAnswer> machine;
    std::vector<std::string> ids;           // the listed cameras, in /dev order
    std::optional<std::string> chosen;      // the default camera's node
  };
  // The expected ids come in node order video4, video6, video11, so numbers are compared as
  // numbers, not as text. Two cameras sharing a driver and bus share an id stem, and the second
  // gets #2. A node whose facts cannot be read is listed by its node name and chosen over a
  // loopback device. An infrared-only machine lists its camera but chooses none.
  const Case cases[] = {
      {"a loopback device before the laptop's camera, its metadata and infrared nodes",
       machineOf({"loopback device renamed", "laptop camera", "its metadata node", "its infrared camera"}),
       {"uvcvideo@usb-0000:00:14.0-8", "uvcvideo@usb-0000:00:14.0-8#2", "v4l2-loopback@platform:v4l2loopback-001"},
       "/dev/video4"},
      {"a USB webcam and a test driver", machineOf({"software test driver vivid", "USB webcam"}),
       {"uvcvideo@usb-0000:00:14.0-2", "vivid@platform:vivid-000"}, "/dev/video0"},
      {"only a loopback device: taken, for the session to refuse it", machineOf({"loopback device with"}),
       {"v4l2-loopback@platform:v4l2loopback-000"}, "/dev/video10"},
      {"a loopback device and a node that refuses this user: the refusal says why",
       machineOf({"loopback device with", "a node that refuses"}),
       {"v4l2-loopback@platform:v4l2loopback-000", "video40"}, "/dev/video40"},
      {"only an infrared camera: none", machineOf({"its infrared camera"}), {"uvcvideo@usb-0000:00:14.0-8"},
       std::nullopt},
      {"no camera", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKernel fake(c.machine);
    const KyCameraKernel kernel = fake.kernel();
    std::vector<std::string> ids;
    for (const KyCameraInfo& camera : KyCaptureDevices::describeSystemCameras(kernel)) ids.push_back(camera.id);
    EXPECT_EQ(ids, c.ids);
    std::optional<KyCaptureDevice> chosen = KyCaptureDevices::defaultCamera(kernel);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (chosen) {
      EXPECT_EQ(chosen->path, *c.chosen);
    }
    // Listing and choosing must close every node they opened through the seam.
    EXPECT_EQ(fake.openFds(), 0u);
  }
}

TEST(CameraProvenance, ListedCamerasSayWhatTheyAre) {
  // Rows are given as webcam, refusing node, loopback, yet the list comes back as video0, video10,
  // video40, sorted by node number.
  FakeKernel fake(machineOf({"USB webcam", "a node that refuses", "loopback device with"}));
  const std::vector<KyCameraInfo> cameras = KyCaptureDevices::describeSystemCameras(fake.kernel());
  ASSERT_EQ(cameras.size(), 3u);
  const KyCameraInfo& webcam = cameras[0];
  EXPECT_EQ(webcam.devicePath, "/dev/video0");
  EXPECT_EQ(webcam.label, "HD Pro Webcam C920");
  EXPECT_EQ(webcam.cameraClass, KyCameraClass::Physical);
  EXPECT_EQ(webcam.driver, "uvcvideo");
  EXPECT_EQ(webcam.bus, "usb-0000:00:14.0-2");
  EXPECT_EQ(webcam.usbVendor + ":" + webcam.usbProduct + " " + webcam.usbSerial, "046d:082d 7A1B2C3D");
  EXPECT_TRUE(webcam.unreadable.empty());
  const KyCameraInfo& loopback = cameras[1];
  EXPECT_EQ(loopback.devicePath, "/dev/video10");
  EXPECT_EQ(loopback.cameraClass, KyCameraClass::Virtual);
  EXPECT_EQ(loopback.usbVendor, "");
  const KyCameraInfo& refused = cameras[2];
  EXPECT_EQ(refused.devicePath, "/dev/video40");
  // The unreadable text is the strerror of the open failure, and such a node is classed Virtual.
  EXPECT_EQ(refused.unreadable, std::strerror(EACCES));
  EXPECT_EQ(refused.cameraClass, KyCameraClass::Virtual);
}

TEST(CameraProvenance, SourceTextsNameACameraByIdOrPath) {
  FakeKernel fake(machineOf({"loopback device renamed", "laptop camera", "its infrared camera"}));
  const KyCameraKernel kernel = fake.kernel();
  struct Case {
    const char* text;
    std::optional<std::string> path;
    const char* error;
  };
  // Bare "camera" takes the default camera, video4 on this machine. An id or a /dev path names one
  // camera, and an unknown id fails with an error quoting it.
  const Case cases[] = {
      {"camera", "/dev/video4", ""},
      {"camera:uvcvideo@usb-0000:00:14.0-8#2", "/dev/video6", ""},
      {"camera:v4l2-loopback@platform:v4l2loopback-001", "/dev/video11", ""},
      {"camera:/dev/video11", "/dev/video11", ""},
      {"camera:uvcvideo@usb-0000:00:14.0-9", std::nullopt, "no camera has the id \"uvcvideo@usb-0000:00:14.0-9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    std::optional<KyCaptureDevice> device = KyCaptureDevice::fromSourceText(c.text, error, kernel);
    ASSERT_EQ(device.has_value(), c.path.has_value()) << error;
    if (device) {
      EXPECT_EQ(device->path, *c.path);
      EXPECT_EQ(device->kind, KyCaptureDevice::Kind::Camera);
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

// A session's frames carry their origin: a camera the kernel's facts, read when it is chosen.
TEST(CameraProvenance, ADevicesOriginIsWhatTheKernelSaysOfIt) {
  FakeKernel fake(machineOf({"USB webcam"}));
  const KyCameraKernel kernel = fake.kernel();
  const KyFrameOrigin camera = KyCaptureDevice::camera("/dev/video0").origin(kernel);
  EXPECT_EQ(camera.kind, KyFrameOrigin::Kind::Camera);
  expectSameFacts(camera.camera, cameraDriverAnswer("USB webcam").facts());
  // A node the kernel cannot open still gives a Camera origin, carrying only its path with empty
  // facts.
  const KyFrameOrigin missing = KyCaptureDevice::camera("/dev/video9").origin(kernel);
  EXPECT_EQ(missing.kind, KyFrameOrigin::Kind::Camera);
  EXPECT_EQ(missing.camera.devicePath, "/dev/video9");
  EXPECT_TRUE(missing.camera.driver.empty());
  EXPECT_EQ(KyCaptureDevice::videoFile("/tmp/clip.mp4").origin(kernel).kind, KyFrameOrigin::Kind::VideoFile);
  // A scripted device reports HostSource here even with a null source.
  EXPECT_EQ(KyCaptureDevice::scripted(nullptr).origin(kernel).kind, KyFrameOrigin::Kind::HostSource);
}

}  // namespace
