pages: 3 built
built \./webOutput in [0-9]+\.[0-9]{2} s: 3 written, 0 kept, 2 warnings
