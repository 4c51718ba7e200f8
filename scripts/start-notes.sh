#!/usr/bin/env bash
# Starts a notes server (llama-server, found on PATH) for Kolvi on
# 127.0.0.1:17864, the way the application launches its own: the notes model
# the application downloaded and the service key the application's notes
# client sends. Kolvi then finds it answering and uses it ("adopted"); it is
# never stopped by the application.
#
#   scripts/start-notes.sh [extra llama-server arguments...]
#
# The model is downloaded by the application the first time notes are asked
# for with a notes server of its own; without one, put the model file there
# yourself. A missing key file (or one without a key) is created as the
# application does: 32 random bytes in URL-safe Base64, readable by you only.
set -euo pipefail

folder="${XDG_DATA_HOME:-$HOME/.local/share}/Vellora"
model="$folder/notes-model/Qwen3.5-4B-Q4_K_M.gguf"
key="$folder/notes-service.key"

server=$(command -v llama-server || true)
if [ -z "$server" ]; then
  echo "start-notes: llama-server is not on PATH. Build or install llama.cpp's server first." >&2
  exit 1
fi
if [ ! -f "$model" ]; then
  echo "start-notes: the notes model is not at $model." >&2
  exit 1
fi

if [ ! -s "$key" ] || [ -z "$(tr -d '[:space:]' < "$key")" ]; then
  mkdir -p "$folder"
  tmp=$(mktemp "$folder/.notes-service.key.XXXXXXXX")
  chmod 600 "$tmp"
  head -c 32 /dev/urandom | base64 -w0 | tr '+/' '-_' | tr -d '=' > "$tmp"
  echo >> "$tmp"
  mv -f "$tmp" "$key"
fi

exec "$server" \
  --model "$model" \
  --alias qwen3.5-4b-q4km \
  --host 127.0.0.1 \
  --port 17864 \
  --ctx-size 8192 \
  --parallel 1 \
  --threads 4 \
  --batch-size 256 \
  --ubatch-size 128 \
  --jinja \
  --reasoning off \
  --no-context-shift \
  --api-key-file "$key" \
  "$@"
