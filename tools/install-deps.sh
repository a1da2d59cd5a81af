#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libeigen3-dev ngspice libfmt-dev >/dev/null
