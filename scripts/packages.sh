# shellcheck shell=bash
# The Debian packages that building, testing and linting need. Sourced by ./dev.

BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix cmake ninja-build make perl xz-utils bzip2 googletest)
# Without the preloader, Linux now and then puts a new process's heap where Wine must map its own
# data, and that process fails to start. The XML tests read what is written with xmllint and Python,
# the SSL tests meet a peer written in Java, and the package test shows the system's own compiler
# the door.
RUN_PACKAGES=(wine wine64 wine64-preloader fonts-wine fonts-liberation xvfb xauth openssl zip unzip
  libxml2-utils python3 openjdk-17-jdk-headless g++)
LINT_PACKAGES=(clang-format clang-tidy)

as_root() {
  if [[ $EUID -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local package
  for package in "$@"; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      echo "$package"
  done
}

install_missing_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  say "installing ${missing[*]}"
  # One unreachable third-party source must not stop us; the install says what is really lacking.
  quietly as_root apt-get update || true
  quietly as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
}

ensure_packages() {
  [[ -z $(missing_packages "$@") ]] || with_lock packages install_missing_packages "$@"
}
