@@ITEM
window.addEventListener('scroll', function() {
    let top = document.documentElement.scrollTop || document.body.scrollTop || window.pageYOffset;
    axios.post('/kivra/post','{"m":"event","i":[!handle!],"c":"_scroll","v":"'+top+'"}').then(resp =>{me.procResp(resp.data);});
});
@@END
