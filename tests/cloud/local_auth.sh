#!/usr/bin/env bash
# The local cloud service through its HTTP interface: the anon key, sign-up, password
# sign-in, single-use refresh tokens, the user of a token, expiry and sign-out; SIGTERM
# stops it and its data folder serves a second start.
set -euo pipefail
source "$(dirname "$0")/service.sh"

# call METHOD PATH [BODY] [TOKEN]: prints "STATUS BODY"
call() {
  local auth=()
  [[ -n "${4:-}" ]] && auth=(-H "Authorization: Bearer $4")
  curl -s -o "$work/body" -w '%{http_code}' -X "$1" "$url$2" -H "apikey: $key" \
    -H 'Content-Type: application/json' -H 'X-Supabase-Api-Version: 2024-01-01' "${auth[@]}" \
    ${3:+--data "$3"} >"$work/status"
  echo "$(cat "$work/status") $(cat "$work/body")"
}
field() { jq -r "$2" <<<"$1"; }

start --token-ttl 2
[[ "$(curl -s -o /dev/null -w '%{http_code}' "$url/auth/v1/user")" == "401" ]] || fail "no apikey accepted"
[[ "$(curl -s -w '%{http_code}' -H 'apikey: forged' "$url/auth/v1/user")" == *'Invalid API key'*401 ]] || fail "bad apikey"

r=$(call POST /auth/v1/signup '{"email":"a@example.com","password":"secret-1","data":{"display_name":"MacBook"}}')
[[ "$r" == 200* ]] || fail "signup: $r"
body=${r#* }
access=$(field "$body" ".access_token")
refresh=$(field "$body" ".refresh_token")
[[ "$(field "$body" ".user.email")" == "a@example.com" ]] || fail "signup user"
[[ "$(field "$body" ".user.user_metadata.display_name")" == "MacBook" ]] || fail "metadata"
[[ "$(call POST /auth/v1/signup '{"email":"a@example.com","password":"secret-1"}')" == *'User already registered'* ]] \
  || fail "second signup"

r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"wrong-password"}')
[[ "$r" == '400 {"code":"invalid_credentials","message":"Invalid login credentials"}' ]] || fail "wrong password: $r"
r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"secret-1"}')
[[ "$r" == 200* ]] || fail "sign in: $r"
access=$(field "${r#* }" ".access_token")

r=$(call GET /auth/v1/user '' "$access")
[[ "$(field "${r#* }" ".email")" == "a@example.com" ]] || fail "user: $r"

r=$(call POST '/auth/v1/token?grant_type=refresh_token' "{\"refresh_token\":\"$refresh\"}")
[[ "$r" == 200* ]] || fail "refresh: $r"
fresh=$(field "${r#* }" ".access_token")
r=$(call POST '/auth/v1/token?grant_type=refresh_token' "{\"refresh_token\":\"$refresh\"}")
[[ "$r" == *'refresh_token_already_used'* ]] || fail "refresh token used twice: $r"

sleep 3  # past the 2-second lifetime
r=$(call GET /auth/v1/user '' "$fresh")
[[ "$r" == 401*expired* ]] || fail "expired token: $r"
stop

# The same folder starts again; the account is still there.
start --confirm-email
r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"secret-1"}')
[[ "$r" == 200* ]] || fail "sign in after restart: $r"
body=${r#* }
[[ "$(call POST /auth/v1/logout '' "$(field "$body" ".access_token")")" == "204 " ]] || fail "logout"
r=$(call POST '/auth/v1/token?grant_type=refresh_token' "{\"refresh_token\":\"$(field "$body" ".refresh_token")\"}")
[[ "$r" == 400* ]] || fail "refresh after logout: $r"

# With confirmation on, a sign-up returns no session and sign-in waits.
r=$(call POST /auth/v1/signup '{"email":"b@example.com","password":"secret-2"}')
[[ "$r" == 200* && "$r" != *access_token* && "$r" == *confirmation_sent_at* ]] || fail "signup awaiting confirmation: $r"
r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"b@example.com","password":"secret-2"}')
[[ "$r" == *email_not_confirmed* ]] || fail "unconfirmed sign-in: $r"
# The confirmation "mail" lands in the data folder; its link confirms once.
link=$(grep -h -o 'http://[^ ]*verify[^ ]*' "$work"/data/mailbox/*.txt | head -n 1)
[[ -n "$link" ]] || fail "no confirmation mail"
[[ "$(curl -s -o /dev/null -w '%{http_code}' "$link")" == "200" ]] || fail "confirmation link"
[[ "$(curl -s -o /dev/null -w '%{http_code}' "$link")" == "403" ]] || fail "confirmation link used twice"
r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"b@example.com","password":"secret-2"}')
[[ "$r" == 200* ]] || fail "sign-in after confirmation: $r"
# A repeat sign-up answers like a new one: a made-up id, nothing about the account.
confirmed_id=$(field "${r#* }" ".user.id")
r=$(call POST /auth/v1/signup '{"email":"b@example.com","password":"other-pw"}')
[[ "$r" == 200* && "$r" == *confirmation_sent_at* && "$r" != *confirmed_at\":* ]] || fail "repeat signup: $r"
[[ "$(field "${r#* }" ".id")" != "$confirmed_id" ]] || fail "repeat signup shows the real id"
stop
echo "local cloud auth: keys, sign-up, confirmation, sign-in, single-use refresh, expiry, sign-out, restart"
