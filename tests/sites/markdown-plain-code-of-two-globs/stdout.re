repeated pages: 1 from posts/\*\.md
repeated pages: 1 from notes/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 2 written, 0 kept, 2 warnings
