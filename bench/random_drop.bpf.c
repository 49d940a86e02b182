// Drops each packet leaving a device with a fixed probability: random loss on a link where the
// kernel has no netem. A tc classifier in direct-action mode; bench/session_network builds it
// once per loss rate and attaches it to lo's egress:
//
//   clang -O2 -target bpf -DDROP_PER_MILLION=10000 -c random_drop.bpf.c -o drop.o   (1 %)
//   tc qdisc add dev lo clsact
//   tc filter add dev lo egress bpf direct-action obj drop.o sec classifier
//
// Only the kernel's UAPI header is used (no libbpf): the one helper is declared by its number.
#include <linux/bpf.h>
#include <linux/pkt_cls.h>

#ifndef DROP_PER_MILLION
#error "build with -DDROP_PER_MILLION=<packets dropped per million>"
#endif

static unsigned int (*bpf_get_prandom_u32)(void) = (void*)BPF_FUNC_get_prandom_u32;

__attribute__((section("classifier"), used)) int random_drop(struct __sk_buff* skb) {
  (void)skb;
  return bpf_get_prandom_u32() % 1000000u < (unsigned int)(DROP_PER_MILLION) ? TC_ACT_SHOT : TC_ACT_OK;
}

char kLicense[] __attribute__((section("license"), used)) = "GPL";
