# The road of one core operation, for scripts that drive the daemon the way
# the application does: a temporary root with the stand-in storage and
# service, a signed-in account, the daemon, and "clientCoreOperation"
# requests whose "operationProgress" messages are handed to a callback.
# Sourced, never run; needs root (the daemon runs as root).
#
#   road_start <build> <root> <uid> <gid> <folder>...   start everything
#   road_operation <request> <callback>                 one operation
#   road_backup_request / road_restore_request <location> <account path>
#   road_field <name> <message>                         one value of a message
#   road_account_path <local folder>                    where a folder was kept
#   road_stop                                           stop what road_start started
#
# With road_older=1 set before road_start, the account is one of the older
# type on server 127.0.0.1 (the caller serves its rsync module), its engines
# run the stand-in of the rsync-style client and its requests carry server
# type 3.

road_profile=demo
road_account=demo
road_older=${road_older:-}
road_daemon_pid="" road_service_pid="" road_client_pid=""

road_start() {
  local build=$1 root=$2 uid=$3 gid=$4
  shift 4
  road_build=$build
  road_root=$root
  road_home="$root/home/$road_profile"
  road_storage="$root/storage"
  road_port_file="$root/var/lib/kavora/DaemonPort.plist"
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
    server=127.0.0.1 older=(--older)
  fi
  KAVORA_ROOT="$root" "$build/StandIns/service/kavora-service-standin" --config="$root/etc/kavora/standins.json" \
    --port-file="$root/service.port" > "$root/service.log" 2>&1 &
  road_service_pid=$!

  # The files a signed-in application leaves for the daemon.
  "$(dirname "${BASH_SOURCE[0]}")/../demo-account" --home "$road_home" --owner "$uid:$gid" --account "$road_account" \
    --password demo-password --encoded-password demo-encoded --server "$server" "${older[@]}" "$@"
  # A recent start: the daemon takes the network as reachable.
  cat > "$root/var/lib/kavora/RemoteLoginCount.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>lastTimeDaemonStarted</key><date>$(date -u +%Y-%m-%dT%H:%M:%SZ)</date></dict></plist>
PLIST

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
