"""The network cards, each on a user-mode network of its own, and the relays of --latency
between them and their networks."""

import subprocess

from . import processes
from .machine import qemu_value
from .stop import fail


def user_netdev(word, guestfwd):
    """The user-mode netdev of a card (without its id); for nodhcp one without IPv4, so
    without a DHCP server. restrict=on: QEMU's own services (DHCP, DNS) answer, but nothing
    is passed on to the host or beyond."""
    if word == "nodhcp":
        return "user,restrict=on,ipv4=off"
    return f"user,restrict=on{guestfwd}"


def guest_forwards(shared, port):
    """The options of a user-mode netdev that take the guest's connections to both hosts'
    addresses, port 443, to the local port: each through a socat of its own (QEMU starts one
    for every connection)."""
    return "".join(f",guestfwd=tcp:{address}:443-cmd:socat - TCP:127.0.0.1:{port}"
                   for address in (shared.guest_download_address, shared.guest_service_address))


def datagram_sockets(local, remote):
    return (f"local.type=unix,local.path={qemu_value(local)},"
            f"remote.type=unix,remote.path={qemu_value(remote)}")


def start_latency_relay(i, latency, work, signals, helpers):
    """tools/latency-relay for card i, its sockets in a folder of work, which it returns. Ends the run (status 4) when it does not start."""
    folder = work / f"latency-{i}"
    folder.mkdir(parents=True, exist_ok=True)
    command = [*processes.python_tool("latency-relay"), "--round-trip", latency,
               "--card", str(folder / "relay-card"), str(folder / "card"),
               "--network", str(folder / "relay-network"), str(folder / "network")]
    with open(folder / "ready", "w") as output:
        relay = helpers.start(command, stdout=output, stdin=subprocess.DEVNULL)
    if processes.wait_for_output(relay, folder / "ready", signals) is None:
        fail(4, "the relay of --latency did not start")
    return folder


def latency_netdevs(i, user, folder):
    """The netdev net<i> of card i behind its relay, on its way to the user-mode netdev
    user: a datagram socket to the relay, which passes the frames on to a second one on a
    hub with the user-mode netdev. QEMU warns that the hub has no card: the card is on the
    relay's far side. Each side: QEMU's socket, then the relay's."""
    card = datagram_sockets(folder / "card", folder / "relay-card")
    network = datagram_sockets(folder / "network", folder / "relay-network")
    return ["-netdev", f"dgram,id=net{i},{card}",
            "-netdev", f"{user},id=wan{i}", "-netdev", f"hubport,id=wan{i}-port,hubid={i},netdev=wan{i}",
            "-netdev", f"dgram,id=relay{i},{network}",
            "-netdev", f"hubport,id=relay{i}-port,hubid={i},netdev=relay{i}"]


def card_args(options, guestfwd, first_bootindex, work, signals, helpers):
    """QEMU's arguments for the cards of options, their boot indexes from first_bootindex
    on, and the ids of the cards without a link. The relays of --latency join helpers.
    No option ROM, so that the firmware's own virtio-net driver runs the cards (QEMU's ROMs
    are for other machines anyway)."""
    if not options.nics:
        return ["-net", "none"], []
    args, down = [], []
    for i, word in enumerate(options.nics):
        user = user_netdev(word, guestfwd)
        if options.latency:
            folder = start_latency_relay(i, options.latency, work, signals, helpers)
            args += latency_netdevs(i, user, folder)
        else:
            args += ["-netdev", f"{user},id=net{i}"]
        args += ["-device", f"virtio-net-pci,netdev=net{i},id=nic{i},romfile=,bootindex={first_bootindex + i}"]
        if word == "down":
            down.append(f"nic{i}")
    return args + ["-device", "virtio-rng-pci"], down
