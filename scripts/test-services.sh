#!/usr/bin/env bash
# Sourced by test.sh: starts the services that tests need (a Firebird server over TCP),
# exports where they are, and stops them when test.sh exits (chained to its EXIT trap).
portal_fb_dir=${PORTAL_TEST_TMP:+$PORTAL_TEST_TMP/fbserver}
if portal_fb_vars=$(PORTAL_FB_SERVER_DIR=${portal_fb_dir:-} scripts/firebird-server.sh start); then
    while IFS= read -r portal_line; do
        [ -n "$portal_line" ] && export "${portal_line?}"
    done <<<"$portal_fb_vars"
else
    echo "test-services: the Firebird server did not start; its tests will fail in CI" >&2
fi
unset portal_fb_vars portal_fb_dir portal_line

portal_services_stop() { scripts/firebird-server.sh stop || true; }
if [ -n "$(trap -p EXIT)" ]; then
    eval "$(trap -p EXIT | sed -E "s/^trap -- '(.*)' EXIT\$/trap -- 'portal_services_stop; \\1' EXIT/")"
else
    trap portal_services_stop EXIT
fi
