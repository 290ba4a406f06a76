#!/usr/bin/env bash
# Sets up, builds and runs the main job: a test tone through an effect, printed by the effect probe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${OV_BUILD_DIR:-build}
"$BUILD_DIR"/tools/probe/fxprobe render --id ZA2.AutoGain --rate 48000 --sine 1000 --level -20 --seconds 2 --print levels
