import itertools
import operator
import random

import numpy as np
from harness import Case


class PlainDescriptor:
    """The same counting and decoding, written in plain Python."""

    def __init__(self, *args):
        self.by_arg = dict(enumerate(args))

    def _tree(self, k=0, path=None, tree=None, node=None):
        tree = {} if tree is None else tree
        if self.by_arg.get(k) is None:
            return tree
        if k == 0:
            n = len(self.by_arg[0])
            path = [sorted(self.by_arg[0])]
            tree[(0,)] = (n, n, path, (n,))
            return self._tree(1, path, tree, (0,))
        sizes_above = tree[node][3]
        patterns = np.array(np.meshgrid(*[[0, 1]] * k)).T.reshape(-1, k)
        for c, bits in enumerate(patterns):
            region, count, sizes = set(self.by_arg[k]), 1, ()
            for j in range(k):
                sizes += (sizes_above[j] - bits[j],)
                count *= sizes_above[j] - bits[j]
                region = region & set(path[j]) if bits[j] == 1 else region - set(path[j])
            sizes += (len(region),)
            count *= len(region)
            if count > 0:
                child = node + (c,)
                tree[child] = (len(region), count, path + [sorted(region)], sizes)
                tree = self._tree(k + 1, tree[child][2], tree, child)
        return tree

    def _cumul(self, tree, node=(), cumul=None, left=0):
        cumul = {} if cumul is None else cumul
        if len(node) == len(self.by_arg):
            if tree.get(node):
                cumul[node] = (left, tree[node][1])
            return cumul
        first, running = None, 0
        for c in range(2 ** (len(node) + 1)):
            child = node + (c,)
            if not tree.get(child):
                continue
            if first is None:
                first = child
                self._cumul(tree, child, cumul, left)
                running = cumul[child][1]
            else:
                self._cumul(tree, child, cumul, cumul[first][0] + running)
                running += cumul[child][1]
        cumul[node] = (cumul[first][0], running) if first else (left, 0)
        return cumul

    def _leaf(self, cumul, node, index):
        if len(node) == len(self.by_arg):
            return node
        for c in range(2 ** (len(node) + 1)):
            entry = cumul.get(node + (c,))
            if entry and entry[0] <= index < entry[0] + entry[1]:
                return self._leaf(cumul, node + (c,), index)
        return None

    def get_size(self):
        tree = self._tree()
        return self._cumul(tree)[()][1]

    def get_candidate(self, index):
        tree = self._tree()
        cumul = self._cumul(tree)
        leaf = self._leaf(cumul, (), index)
        r, chosen = index - cumul[leaf][0], []
        for region in reversed(tree[leaf][2]):
            available = [x for x in region if x not in chosen]
            digit = r % len(available)
            chosen.append(available[digit])
            r = (r - digit) // len(available)
        chosen.reverse()
        return tuple(chosen) if len(chosen) > 1 else chosen[0]


def cases():
    from quarvel_libs.dravina.transforms.forge_core import FS1, CandidatesSpaceDescriptor

    ids = list(range(2000))
    positions = sorted(np.random.default_rng(33).choice(range(2000 * 1999), 2000, replace=False))

    def ours():
        d = CandidatesSpaceDescriptor()
        d.add_dimension_spec(ids)
        d.add_dimension_spec(ids)
        d.get_size()
        return [d.get_candidate(p) for p in positions]

    def plain():
        d = PlainDescriptor(ids, ids)
        d.get_size()
        return [d.get_candidate(p) for p in positions]

    def listed():
        return random.sample(list(itertools.permutations(ids, 2)), 2000)

    yield Case("CandidatesSpaceDescriptor decode, 2,000 positions of 2 x 2,000 ids", ours=ours,
               others={"(a) same algorithm, plain Python": plain, "(b) itertools.permutations + random.sample": listed},
               repeat=3)

    scores = np.random.default_rng(0).random(50_000)
    fs = FS1([], 25_000, "regression")
    fs.k_ = 25_000

    def argsort_top():
        return sorted(np.argsort(-scores, kind="stable")[:25_000].tolist())

    yield Case("FS1.find_k_top_indices, 50,000 scores, k 25,000", ours=lambda: fs.find_k_top_indices(scores),
               others={"(a) np.argsort(kind='stable')": argsort_top})
