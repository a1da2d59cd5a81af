#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
# Build, tests and the solver's references.
$SUDO apt-get install -y -qq --no-install-recommends \
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libeigen3-dev ngspice libfmt-dev >/dev/null
# Plug-in framework, engine and presets: CLAP headers, JSON, logging, queues, WAV files, ICU.
$SUDO apt-get install -y -qq --no-install-recommends \
  dpf-source nlohmann-json3-dev libspdlog-dev libconcurrentqueue-dev libreaderwriterqueue-dev \
  libsndfile1-dev libicu-dev >/dev/null
# Editor: X11/GLX, Dear ImGui, images, fonts, and what the GUI tests run under.
$SUDO apt-get install -y -qq --no-install-recommends \
  libx11-dev libxext-dev libxtst-dev libgl-dev libglx-dev libgl1-mesa-dri \
  libimgui-dev libstb-dev libpng-dev libfreetype-dev \
  fonts-dosis fonts-yanone-kaffeesatz fonts-dejavu-core \
  xvfb xauth python3 python3-pil >/dev/null
# The Windows piece: cross compiler and Wine.
$SUDO apt-get install -y -qq --no-install-recommends \
  g++-mingw-w64-x86-64-posix wine wine64 >/dev/null
