// What becomes of a request body the server answers without reading whole (refused from its
// headers, or cut off). httplib would go on to read the rest of it as the connection's next
// request, holding all of it in memory as one endless request line; instead:
// - on TLS the connection ends once the answer is written and more of the body comes: the
//   next read takes one more record and ends it (a client that sends nothing more is let go
//   after the keep-alive wait, as any idle connection);
// - a plain HTTP connection, which comes from a proxy on this machine, has the rest of the
//   body read and dropped (nothing is kept), until the deadline; then the same as cut off.
#pragma once

#include <chrono>

namespace httplib {
struct Request;
class ContentReader;
}

// For a body not yet read at all: `reader` is the request's own, not yet called. Call it
// before setting the answer: a body that breaks off changes the response status.
void dropUnreadBody(const httplib::Request& request, const httplib::ContentReader& reader,
                    std::chrono::steady_clock::time_point deadline);
// For a body read in part (its reader already called and stopped): ends a TLS connection
// after the answer; a plain one is left as httplib leaves it.
void endAfterAnswer(const httplib::Request& request);
