/*[mounted_start]*/mounted() {
let me=this;
