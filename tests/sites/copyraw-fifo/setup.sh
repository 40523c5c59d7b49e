mkfifo webInput/media/pipe
