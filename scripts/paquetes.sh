# Sourced by the setup scripts: installs the named Debian packages that are
# missing, quietly, and does nothing when all are there.
# Usage: instalar_paquetes <who is asking> <package>...
instalar_paquetes() {
  local quien=$1
  shift
  local faltan=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
  done
  ((${#faltan[@]})) || return 0
  echo "$quien: instalando ${faltan[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
}
