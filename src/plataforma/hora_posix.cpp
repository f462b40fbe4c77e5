/*
 * Converts through localtime_r, which fills the caller's own structure.
 */
#include <ctime>

#include "plataforma/hora.hpp"

namespace plataforma {

std::tm tmLocal(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace plataforma
