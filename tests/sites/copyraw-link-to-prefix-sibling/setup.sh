# doc is a sibling whose name starts docs: no loop.
ln -s ../doc webInput/docs/ref
