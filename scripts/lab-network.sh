# Sourced by the scripts that cast on one machine: the app's network namespace and the TV's,
# joined by a veth pair, with a multicast route on both sides and a default route on the app's
# side, so that the app sees a network and finds the renderer. Needs root.
#   lab_network_up APP_NS TV_NS APP_IF TV_IF APP_ADDRESS TV_ADDRESS
lab_network_up() {
    local app_ns="$1" tv_ns="$2" app_if="$3" tv_if="$4" app_address="$5" tv_address="$6"
    ip netns add "$app_ns"
    ip netns add "$tv_ns"
    ip link add "$app_if" type veth peer name "$tv_if"
    ip link set "$app_if" netns "$app_ns"
    ip link set "$tv_if" netns "$tv_ns"
    # Without IPv6 the renderer binds at once instead of waiting for an address.
    ip netns exec "$tv_ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
    ip netns exec "$app_ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
    ip -n "$tv_ns" addr add "$tv_address/24" dev "$tv_if"
    ip -n "$app_ns" addr add "$app_address/24" dev "$app_if"
    for ns in "$tv_ns" "$app_ns"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$tv_ns" link set "$tv_if" up
    ip -n "$app_ns" link set "$app_if" up
    ip -n "$tv_ns" route add 224.0.0.0/4 dev "$tv_if"
    ip -n "$app_ns" route add 224.0.0.0/4 dev "$app_if"
    # The app counts a network as there only with a way out.
    ip -n "$app_ns" route add default via "$tv_address"
}
