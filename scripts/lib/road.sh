# The road of one core operation, for scripts that drive the daemon the way
# the application does: a temporary root with the stand-in storage and
# service, a signed-in account, the daemon, and "clientCoreOperation"
# requests whose "operationProgress" messages are handed to a callback.
# Sourced, never run; needs root (the daemon runs as root).
#
#   road_start <build> <root> <uid> <gid> <folder>...   start everything (a
#                                                       road_before_daemon
#                                                       function, when defined,
#                                                       runs before the daemon)
#   road_operation <request> <callback>                 one operation
#   road_backup_request / road_restore_request <location> <account path>
#   road_field <name> <message>                         one value of a message
#   road_account_path <local folder>                    where a folder was kept
#   road_service_settings                               tell the daemon where the service stand-in answers
#   road_stop                                           stop what road_start started
#   road_timed <case> <seconds>                         record a step's time; a slow one sets road_keep
#   road_remove <path>...                               remove work unless a run keeps it
#   road_trace_lines                                    lines the daemon's trace holds now
#   road_longest_silence <from line>                    the trace's longest pause since then
#   road_daemon_cpu                                     the daemon's CPU seconds so far, its own and its
#                                                       ended children's (the engines)
#   road_cpu_timed <command>...                         run a command, its CPU seconds in road_cpu
#
# With road_older=1 set before road_start, the account is one of the older
# type on server $road_older_server (127.0.0.1 when unset; the caller serves
# its rsync module there), its engines
# run the stand-in of the rsync-style client and its requests carry server
# type 3.

road_profile=demo
road_account=demo
road_older=${road_older:-}
road_daemon_pid="" road_service_pid="" road_client_pid=""
# KAVORA_BENCH_KEEP=1 keeps the work folder of every run, for a look at its
# traces.
road_keep=${KAVORA_BENCH_KEEP:-}

road_start() {
  local build=$1 root=$2 uid=$3 gid=$4
  shift 4
  road_build=$build
  road_root=$root
  road_home="$root/home/$road_profile"
  road_storage="$root/storage"
  road_port_file="$root/run/kavora/DaemonPort.plist"
  mkdir -p "$root/etc/kavora" "$road_home" "$road_storage" "$root/usr/lib/kavora/dedup" "$root/var/lib/kavora"
  chmod 755 "$root"
  printf '%s:x:%s:%s:Demo:/home/%s:/bin/sh\n' "$road_profile" "$uid" "$gid" "$road_profile" > "$root/etc/passwd"
  printf '%s:x:%s:\n' "$road_profile" "$gid" > "$root/etc/group"
  chown "$uid:$gid" "$road_home" "$road_storage"
  cat > "$root/etc/kavora/standins.json" <<JSON
{
  "servers": {"storage.kavora.test": {"root": "$road_storage"}},
  "maxRateBytesPerSecond": 0,
  "accounts": {
    "$road_account": {"password": "demo-password", "encodedPassword": "demo-encoded", "server": "storage.kavora.test",
                      "quotaBytes": 0, "dedup": false, "privateKey": "", "status": "Y", "blocked": false}
  },
  "service": {"certificateFolder": "$root/etc/kavora/standin-ca", "log": "$root/service-requests.jsonl"}
}
JSON
  ln -sf "$build/StandIns/stova/stova" "$root/usr/lib/kavora/kavora_ver_001"
  ln -sf "$build/StandIns/stova/stova" "$root/usr/lib/kavora/dedup/kavora_ver_001"
  local server=storage.kavora.test older=()
  if [ -n "$road_older" ]; then
    ln -sf "$build/StandIns/travine/kavora-travine-client" "$root/usr/lib/kavora/dedup/kavora_ver_001"
    server=${road_older_server:-127.0.0.1} older=(--older)
  fi
  KAVORA_ROOT="$root" "$build/StandIns/service/kavora-service-standin" --config="$root/etc/kavora/standins.json" \
    --port-file="$root/service.port" > "$root/service.log" 2>&1 &
  road_service_pid=$!
  road_service_settings || return 1

  # The files a signed-in application leaves for the daemon.
  "$(dirname "${BASH_SOURCE[0]}")/../demo-account" --home "$road_home" --owner "$uid:$gid" --account "$road_account" \
    --password demo-password --encoded-password demo-encoded --server "$server" "${older[@]}" "$@"
  # Traces stay whole (not emptied at 200 KB), so that a slow run kept for a
  # look still holds every line of its operations.
  cat > "$root/var/lib/kavora/RetainDetails.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>ShouldRetainLogs</key><string>1</string>
<key>ShouldRetainCoreOperationFiles</key><string>0</string></dict></plist>
PLIST
  chmod 644 "$root/var/lib/kavora/RetainDetails.plist"
  # A recent start: the daemon takes the network as reachable.
  cat > "$root/var/lib/kavora/RemoteLoginCount.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>lastTimeDaemonStarted</key><date>$(date -u +%Y-%m-%dT%H:%M:%SZ)</date></dict></plist>
PLIST

  # A script may change the root before the daemon reads it.
  if declare -F road_before_daemon >/dev/null; then road_before_daemon; fi
  KAVORA_ROOT="$root" KAVORA_CONSOLE_USER="$road_profile" "$build/KavoraDaemon/KavoraDaemon" > "$root/daemon.log" 2>&1 &
  road_daemon_pid=$!
  local _
  for _ in $(seq 1 300); do
    grep -q '<integer>[1-9]' "$road_port_file" 2>/dev/null && return 0
    kill -0 "$road_daemon_pid" 2>/dev/null || { echo "the daemon stopped; see $root/daemon.log" >&2; return 1; }
    sleep 0.1
  done
  echo "the daemon did not open its channel; see $root/daemon.log" >&2
  return 1
}

# The daemon checks a desktop user's sign-in with the account service itself:
# its settings name the service stand-in's address and test authority. Waits
# for the stand-in to write its port.
road_service_settings() {
  local _ port ca
  for _ in $(seq 1 100); do [ -s "$road_root/service.port" ] && break; sleep 0.1; done
  [ -s "$road_root/service.port" ] || { echo "the service stand-in did not start; see $road_root/service.log" >&2; return 1; }
  port=$(head -1 "$road_root/service.port")
  ca=$(sed -n 2p "$road_root/service.log")
  cat > "$road_root/var/lib/kavora/DaemonPreferences.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>AccountServiceURL</key><string>https://127.0.0.1:$port</string>
<key>TrustedCertificateFile</key><string>$ca</string></dict></plist>
PLIST
  chmod 644 "$road_root/var/lib/kavora/DaemonPreferences.plist"
}

road_stop() {
  local pid
  for pid in "$road_client_pid" "$road_daemon_pid" "$road_service_pid"; do
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "$road_client_pid" "$road_daemon_pid" "$road_service_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  road_daemon_pid="" road_service_pid="" road_client_pid=""
}

# The value of one field of a message line (numbers and simple texts).
road_field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<<"$2"; }

# A text field of a message line, escapes kept.
road_text() { sed -n "s/.*\"$1\":\"\(\([^\"\\\\]\|\\\\.\)*\)\".*/\1/p" <<<"$2"; }

# Text as a JSON string, quotes included.
road_json_string() {
  local text=${1//\\/\\\\}
  text=${text//\"/\\\"}
  printf '"%s"' "$text"
}

road_request() {
  printf '{"userName":"%s","profileName":"%s","operationType":%s,"operationDetailedType":%s,' \
    "$road_account" "$road_profile" "$1" "$2"
  printf '"operationStartType":0,"actionType":0,"serverType":%s,"operationData":%s}' "$(if [ -n "$road_older" ]; then echo 3; else echo 0; fi)" "$3"
}

road_backup_request() { road_request 0 0 '{}'; }

# A restore of one folder of the account into a local folder.
road_restore_request() {
  road_request 2 2 "{\"restoreLocation\":$(road_json_string "$1"),\"restoreSetSize\":[{\"FileName\":$(road_json_string "$2"),\"FileType\":\"Folder\"}]}"
}

# Where the stand-in storage keeps a backed-up local folder, as the account
# names it (the path below the account's "home").
road_account_path() {
  local kept
  kept=$(find "$road_storage/$road_account/home" -type d -path "*$1" -print -quit 2>/dev/null || true)
  [ -n "$kept" ] && printf '%s\n' "${kept#"$road_storage/$road_account/home"}"
}

# Sends one request and hands every "operationProgress" message to the
# callback until the completion, which is left in road_final.
road_operation() {
  local request=$1 callback=$2 line
  road_final=""
  coproc ROAD_CLIENT { exec "$road_build/StandIns/client/kavora-channel-client" --port-file="$road_port_file" --timeout=86400 \
    --send="{\"type\":\"PingMessage\",\"data\":{\"kavoraUserName\":\"$road_account\",\"profileName\":\"$road_profile\"}}" \
    --send="{\"type\":\"clientCoreOperation\",\"data\":$request}"; }
  road_client_pid=$ROAD_CLIENT_PID
  while IFS= read -r line <&"${ROAD_CLIENT[0]}"; do
    case "$line" in *'"type":"operationProgress"'*) ;; *) continue ;; esac
    "$callback" "$line"
    [ "$(road_field progressType "$line")" = 6 ] && { road_final=$line; break; }
  done
  kill -TERM "$road_client_pid" 2>/dev/null || true
  wait "$road_client_pid" 2>/dev/null || true
  road_client_pid=""
  [ -n "$road_final" ]
}

# A slow run keeps what tells why. Every timed step adds its seconds to the
# history of its case (one file per case below KAVORA_BENCH_HISTORY, by
# default the build folder's "bench-history"); a step that takes more than
# twice the median of the earlier runs of its case sets road_keep, and
# road_remove then leaves the work folder, with the daemon's traces and
# logs, where it is. A failed run sets road_keep itself.
road_timed() {
  local case=$1 seconds=$2 folder median=""
  folder=${KAVORA_BENCH_HISTORY:-${road_build:?road_start first}/bench-history}
  mkdir -p "$folder"
  [ -s "$folder/$case" ] && median=$(sort -g "$folder/$case" | awk '{ v[NR] = $1 }
    END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  printf '%s\n' "$seconds" >> "$folder/$case"
  if [ -n "$median" ] && awk -v s="$seconds" -v m="$median" 'BEGIN { exit !(s > 2 * m) }'; then
    road_keep=1
    echo "$case took ${seconds} s, more than twice its median of ${median} s: its work folder and logs stay" >&2
  fi
}

road_remove() {
  if [ -n "$road_keep" ]; then
    printf 'kept for a look: %s\n' "$@" >&2
    return 0
  fi
  rm -rf "$@"
}

# The daemon's engines, lists and walk trace into one file.
road_trace() { printf '%s/var/log/kavora/InteractiveTrace.log\n' "$road_root"; }

road_trace_lines() { { wc -l < "$(road_trace)"; } 2>/dev/null || echo 0; }

# The longest time between two trace lines after line <from>, with the lines
# on both sides: where an operation waited, and on what.
road_longest_silence() {
  tail -n +"$(($1 + 1))" "$(road_trace)" 2>/dev/null | awk -F' : ' '
    BEGIN { split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", names, " "); for (i in names) month[names[i]] = i }
    {
      split($1, d, " ")
      if (!(d[2] in month) || split(d[5], t, ":") != 3) next
      at = mktime(d[4] " " month[d[2]] " " d[3] " " (t[1] % 12 + (d[6] == "PM" ? 12 : 0)) " " t[2] " " t[3])
      if (seen && at - last > longest) { longest = at - last; before = previous; after = $0 }
      seen = 1; last = at; previous = $0
    }
    END { if (longest > 0) printf "longest pause in the trace: %d s\n  from:  %s\n  until: %s\n", longest, before, after }' || true
}

road_daemon_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f %.2f\n", ($12 + $13) / hz, ($14 + $15) / hz }' "/proc/$road_daemon_pid/stat"
}

road_cpu_timed() {
  local TIMEFORMAT='%U %S' out
  out=$( { time "$@" >/dev/null; } 2>&1 ) || return 1
  road_cpu=$(awk '{ printf "%.2f", $1 + $2 }' <<<"$out")
}
