// kyld-parallax-picture: the picture of the video check's parallax measure in docs/EFFICACY.md. The
// virtual subject turns its head from one side to the other, and so does a flat print of the
// same portrait and one bent round a cylinder; every frame is rendered with sensor noise, its
// face found and its landmarks fitted by the library's engine, exactly as the cloud reads a
// session video, and the cloud's parallaxSeries measures each sweep against its own most
// frontal frame.
//   kyld-parallax-picture OUT.svg [PORTRAIT.png]   (the series as CSV on standard output)
#include <kylivingdetection/KyLandmarkEngine.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VideoChecks.h"
#include "platform/virtualsubject/KyPortraitWarper.h"

namespace {

constexpr double kMaxYaw = 25;
constexpr double kYawStep = 2.5;
constexpr double kSensorNoise = 2;  // grey levels, as a webcam in a lit room
constexpr int64_t kFrameMs = 100;   // a session video's 10 frames a second

struct Subject {
  const char* name;
  const char* colour;
  bool flatPicture;
  bool bentPrint;
};

constexpr Subject kSubjects[] = {
    {"face", "#c0392b", false, false},
    {"flat print", "#2471a3", true, false},
    {"print bent round a cylinder", "#7d9f35", false, true},
};

std::vector<double> turnAngles() {
  std::vector<double> angles;
  for (double yaw = -kMaxYaw; yaw <= kMaxYaw + 1e-9; yaw += kYawStep) angles.push_back(yaw);
  return angles;
}

// The frame's features as the cloud's reader takes them: the face searched in the frame, else
// the previous frame's box kept (the reader tracks between searches the same way).
VideoFrameFeatures featuresOf(const KySampleBuffer& frame, std::optional<KyFaceRect>& lastBox) {
  VideoFrameFeatures features;
  const std::vector<KyFaceRect> faces = KyLandmarkEngine::findFaces(frame);
  if (faces.size() == 1) lastBox = faces[0];
  if (!lastBox) return features;
  const std::vector<KyLandmarkPoint> points = KyLandmarkEngine::landmarks(frame, *lastBox);
  if (points.size() != features.points.size()) return features;
  features.face = true;
  for (size_t i = 0; i < points.size(); ++i) features.points[i] = {points[i].x, points[i].y};
  return features;
}

// One sweep of the subject through the turn angles, as a session video of it.
SessionVideo sweep(const KyPortraitWarper& warper, const Subject& subject, const std::vector<double>& angles) {
  SessionVideo video;
  video.width = warper.portrait().image.width;
  video.height = warper.portrait().image.height;
  std::optional<KyFaceRect> lastBox;
  for (size_t i = 0; i < angles.size(); ++i) {
    KySubjectPose pose;
    pose.yawDegrees = angles[i];
    pose.noise = kSensorNoise;
    pose.flatPicture = subject.flatPicture;
    pose.bentPrint = subject.bentPrint;
    const int64_t ms = static_cast<int64_t>(i) * kFrameMs;
    VideoFrameFeatures features = featuresOf(warper.render(pose, i + 1, ms), lastBox);
    features.ms = ms;
    video.frames.push_back(std::move(features));
  }
  return video;
}

// The plot's frame and its mapping from data to picture coordinates.
struct Plot {
  double width = 640, height = 400;
  double left = 72, right = 20, top = 40, bottom = 56;
  double minX = -kMaxYaw, maxX = kMaxYaw, minY = 0, maxY = 0.2;

  double x(double value) const { return left + (value - minX) / (maxX - minX) * (width - left - right); }
  double y(double value) const { return height - bottom - (value - minY) / (maxY - minY) * (height - top - bottom); }
};

std::string number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round upper bound for the y axis, in steps of `step`, above every value and the threshold.
double axisTop(const std::vector<std::vector<double>>& series, double threshold, double step) {
  double top = threshold;
  for (const auto& values : series) {
    for (double v : values) {
      if (std::isfinite(v)) top = std::max(top, v);
    }
  }
  return std::ceil(top * 1.1 / step) * step;
}

// A line in the group's stroke.
void line(std::ostream& svg, double x1, double y1, double x2, double y2) {
  svg << "<line x1=\"" << number(x1, 1) << "\" y1=\"" << number(y1, 1) << "\" x2=\"" << number(x2, 1)
      << "\" y2=\"" << number(y2, 1) << "\"/>\n";
}

void drawAxes(std::ostream& svg, const Plot& plot, double yStep) {
  const double x0 = plot.x(plot.minX), x1 = plot.x(plot.maxX), y0 = plot.y(plot.minY), y1 = plot.y(plot.maxY);
  svg << "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (double v = plot.minY + yStep; v <= plot.maxY + 1e-9; v += yStep) line(svg, x0, plot.y(v), x1, plot.y(v));
  svg << "</g>\n<g stroke=\"#333333\" stroke-width=\"1\">\n";
  line(svg, x0, y0, x1, y0);
  line(svg, x0, y0, x0, y1);
  for (double v = plot.minX; v <= plot.maxX + 1e-9; v += 5) line(svg, plot.x(v), y0, plot.x(v), y0 + 5);
  for (double v = plot.minY; v <= plot.maxY + 1e-9; v += yStep) line(svg, x0 - 5, plot.y(v), x0, plot.y(v));
  svg << "</g>\n";
}

void drawAxisLabels(std::ostream& svg, const Plot& plot, double yStep) {
  svg << "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333333\">\n";
  for (double v = plot.minX; v <= plot.maxX + 1e-9; v += 5) {
    svg << "<text x=\"" << plot.x(v) << "\" y=\"" << plot.y(plot.minY) + 19 << "\" text-anchor=\"middle\">"
        << number(v, 0) << "</text>\n";
  }
  for (double v = plot.minY; v <= plot.maxY + 1e-9; v += yStep) {
    svg << "<text x=\"" << plot.x(plot.minX) - 9 << "\" y=\"" << plot.y(v) + 4 << "\" text-anchor=\"end\">"
        << number(v, 2) << "</text>\n";
  }
  const double middleX = (plot.x(plot.minX) + plot.x(plot.maxX)) / 2;
  const double middleY = (plot.y(plot.minY) + plot.y(plot.maxY)) / 2;
  svg << "<text x=\"" << middleX << "\" y=\"" << plot.height - 14 << "\" text-anchor=\"middle\">"
      << "head turn (degrees, positive to the frame's right)</text>\n";
  svg << "<text transform=\"translate(18 " << middleY << ") rotate(-90)\" text-anchor=\"middle\">"
      << "print-fit residual (inter-ocular distances)</text>\n";
  svg << "<text x=\"" << plot.width / 2 << "\" y=\"22\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\">"
      << "Landmark parallax over a head turn</text>\n</g>\n";
}

// The series as a path; a frame without a face breaks the line.
void drawSeries(std::ostream& svg, const Plot& plot, const std::vector<double>& angles,
                const std::vector<double>& values, const char* colour) {
  std::ostringstream path;
  bool drawing = false;
  for (size_t i = 0; i < angles.size(); ++i) {
    if (!std::isfinite(values[i])) {
      drawing = false;
      continue;
    }
    path << (drawing ? " L" : " M") << number(plot.x(angles[i]), 1) << ' ' << number(plot.y(values[i]), 1);
    drawing = true;
  }
  svg << "<path d=\"" << path.str() << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"2.2\" stroke-linejoin=\"round\"/>\n";
  for (size_t i = 0; i < angles.size(); ++i) {
    if (!std::isfinite(values[i])) continue;
    svg << "<circle cx=\"" << number(plot.x(angles[i]), 1) << "\" cy=\"" << number(plot.y(values[i]), 1)
        << "\" r=\"2.6\" fill=\"" << colour << "\"/>\n";
  }
}

void drawThreshold(std::ostream& svg, const Plot& plot, double threshold) {
  svg << "<line x1=\"" << plot.x(plot.minX) << "\" y1=\"" << plot.y(threshold) << "\" x2=\"" << plot.x(plot.maxX)
      << "\" y2=\"" << plot.y(threshold) << "\" stroke=\"#555555\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
}

// The legend in the plot's upper middle, above the curves' dip at the frontal frame.
void drawLegend(std::ostream& svg, const Plot& plot, double threshold) {
  const double x = plot.x(-9.5), top = plot.top + 12, lineHeight = 18;
  svg << "<rect x=\"" << x - 8 << "\" y=\"" << top - 4 << "\" width=\"210\" height=\"" << lineHeight * 4 + 6
      << "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#cccccc\"/>\n";
  svg << "<g font-family=\"sans-serif\" font-size=\"12\" fill=\"#333333\">\n";
  double y = top + 9;
  for (const Subject& subject : kSubjects) {
    svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 24 << "\" y2=\"" << y << "\" stroke=\""
        << subject.colour << "\" stroke-width=\"2.2\"/>\n";
    svg << "<text x=\"" << x + 32 << "\" y=\"" << y + 4 << "\">" << subject.name << "</text>\n";
    y += lineHeight;
  }
  svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 24 << "\" y2=\"" << y
      << "\" stroke=\"#555555\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
  svg << "<text x=\"" << x + 32 << "\" y=\"" << y + 4 << "\">check's threshold (" << threshold
      << ")</text>\n</g>\n";
}

std::string pictureOf(const std::vector<double>& angles, const std::vector<std::vector<double>>& series,
                      double threshold) {
  constexpr double kYStep = 0.02;
  Plot plot;
  plot.maxY = axisTop(series, threshold, kYStep);
  const double yStep = plot.maxY > 0.2 ? 2 * kYStep : kYStep;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << plot.width << "\" height=\"" << plot.height
      << "\" viewBox=\"0 0 " << plot.width << ' ' << plot.height << "\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  drawAxes(svg, plot, yStep);
  drawThreshold(svg, plot, threshold);
  for (size_t s = 0; s < series.size(); ++s) drawSeries(svg, plot, angles, series[s], kSubjects[s].colour);
  drawLegend(svg, plot, threshold);
  drawAxisLabels(svg, plot, yStep);
  svg << "</svg>\n";
  return svg.str();
}

void printCsv(const std::vector<double>& angles, const std::vector<std::vector<double>>& series) {
  std::cout << "yaw_degrees,face,flat_print,bent_print\n";
  for (size_t i = 0; i < angles.size(); ++i) {
    std::cout << number(angles[i], 1);
    for (const auto& values : series) std::cout << ',' << (std::isfinite(values[i]) ? number(values[i], 4) : "");
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kyld-parallax-picture OUT.svg [PORTRAIT.png]\n";
    return 2;
  }
  std::string error;
  const std::string portraitPath = argc == 3 ? argv[2] : KyPortrait::kDefaultPath;
  std::optional<KyPortrait> portrait = KyPortrait::load(portraitPath, 480, 640, error);
  if (!portrait) {
    std::cerr << "kyld-parallax-picture: " << error << '\n';
    return 1;
  }
  const KyPortraitWarper warper(std::move(*portrait));
  const std::vector<double> angles = turnAngles();
  std::vector<std::vector<double>> series;
  for (const Subject& subject : kSubjects) series.push_back(parallaxSeries(sweep(warper, subject, angles)));
  printCsv(angles, series);
  std::ofstream out(argv[1]);
  out << pictureOf(angles, series, VideoRule{}.minParallax);
  if (!out.flush()) {
    std::cerr << "kyld-parallax-picture: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
