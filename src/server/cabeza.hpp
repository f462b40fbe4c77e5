#pragma once
// The head of a request as it came off the connection, checked before the
// HTTP library parses it: framing it could be fooled by is refused, and the
// Range header is set aside so that the library does not answer it before
// the log and the access gate have run.
#include <cstddef>
#include <string>
#include <string_view>

namespace server {

// The name the Range header travels under to our handlers; one a client
// sends itself is dropped.
inline constexpr const char* kCabeceraRango = "X-Brevion-Rango";

// Where the head that starts the text ends (just past its empty line), 0
// while it is incomplete, or npos when a line ends in a bare LF or the head
// starts with an empty line.
size_t finDeCabeza(std::string_view texto);

struct CabezaRevisada {
  int rechazo = 0;    // 400 when the head is refused; 0 otherwise
  std::string texto;  // the head to hand on
};

// Refused: two Content-Length headers that differ, Content-Length together
// with Transfer-Encoding, a header name with blanks or no colon, a folded
// line. `cabeza` ends with its empty line.
CabezaRevisada revisarCabeza(std::string_view cabeza);

}  // namespace server
