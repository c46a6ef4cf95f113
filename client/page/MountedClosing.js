},/*[mounted_end]*/
