/*
 * Records path segments in order and replays them onto a cairo context.
 */
#include "platform/ui/KyPath.h"

#include <cairo.h>

KyPath KyPath::arc(KyUIPoint centre, double radius, double startAngle, double endAngle, bool clockwise) {
  KyPath path;
  path.addArc(centre, radius, startAngle, endAngle, clockwise);
  return path;
}

void KyPath::moveTo(KyUIPoint p) { segments_.push_back({Kind::Move, p}); }

void KyPath::lineTo(KyUIPoint p) { segments_.push_back({Kind::Line, p}); }

void KyPath::addArc(KyUIPoint centre, double radius, double startAngle, double endAngle, bool clockwise) {
  segments_.push_back({Kind::Arc, centre, radius, startAngle, endAngle, clockwise});
}

void KyPath::close() { segments_.push_back({Kind::Close, {}}); }

// The context's previous path is discarded first. Arcs follow cairo's rules: when a current point
// exists, a line is added to the arc's start.
void KyPath::apply(cairo_t* cr) const {
  cairo_new_path(cr);
  for (const Segment& s : segments_) {
    switch (s.kind) {
      case Kind::Move: cairo_move_to(cr, s.point.x, s.point.y); break;
      case Kind::Line: cairo_line_to(cr, s.point.x, s.point.y); break;
      case Kind::Close: cairo_close_path(cr); break;
      case Kind::Arc:
        // In y-down space, cairo_arc runs with increasing angle, which on screen is clockwise;
        // cairo_arc_negative runs the other way.
        if (s.clockwise) {
          cairo_arc(cr, s.point.x, s.point.y, s.radius, s.start, s.end);
        } else {
          cairo_arc_negative(cr, s.point.x, s.point.y, s.radius, s.start, s.end);
        }
        break;
    }
  }
}
