pages: 3 built
repeated pages: 1 from posts/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 4 written, 0 kept, 8 warnings
