#include <ctime>

#include "plataforma/hora.hpp"

namespace plataforma {

std::tm tmLocal(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);  // the arguments the other way round from localtime_r
  return local;
}

}  // namespace plataforma
