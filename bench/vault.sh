#!/usr/bin/env bash
# Reference timings for bench_vault_bench: the same Argon2id parameters through Debian's argon2
# tool, and OpenSSL's own AES-256-GCM throughput on this machine.
set -euo pipefail

if command -v argon2 >/dev/null; then
  times=()
  for _ in $(seq 11); do
    start=$(date +%s%N)
    printf 'correct horse battery staple' | argon2 somesaltsomesalt -id -t 2 -k 19456 -p 1 -l 32 -r >/dev/null
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 6p)
  printf 'argon2 tool (same parameters, incl. process start): median %d.%d ms\n' \
    $((median / 1000)) $((median % 1000 / 100))
else
  echo "argon2 tool not installed; skipping"
fi

if command -v openssl >/dev/null; then
  echo "openssl speed -evp aes-256-gcm (bytes per second, by block size):"
  openssl speed -evp aes-256-gcm -seconds 2 -bytes 16384 2>/dev/null | tail -n 2
fi
